vi.mock("../shell/bridge", () => import("../test/fakeBridge"));
import { act, render } from "@testing-library/preact";
import { unmount } from "../test/unmount";
import { appearanceStore, applyAppearance, useAppearance } from "./useAppearance";
import { fakeBridge } from "../test/fakeBridge";

const root = document.documentElement;
// Passive effect cleanups of an unmounted component run after paint: on the
// next animation frame or timer, both faked here (see beforeEach).
const afterPaint = () =>
  act(() => {
    vi.runAllTimers();
  });
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

// A controllable "(prefers-color-scheme: light)".
let systemLight = false;
let schemeListeners: (() => void)[] = [];
function installMatchMedia() {
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return systemLight;
    },
    addEventListener: (_: string, l: () => void) => schemeListeners.push(l),
    // Each query object keeps its own listeners: remove one registration only.
    removeEventListener: (_: string, l: () => void) => {
      const at = schemeListeners.indexOf(l);
      if (at >= 0) schemeListeners.splice(at, 1);
    },
  })) as unknown as typeof window.matchMedia;
}
function switchSystem(light: boolean) {
  systemLight = light;
  for (const l of [...schemeListeners]) l();
}

let controls: ReturnType<typeof useAppearance> | null = null;
function Probe() {
  controls = useAppearance();
  return null;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
  fakeBridge.reset();
  systemLight = false;
  schemeListeners = [];
  installMatchMedia();
  root.removeAttribute("data-theme");
  root.removeAttribute("style");
  document.body.removeAttribute("style");
  appearanceStore.setState(appearanceStore.getInitialState(), true);
});
afterEach(() => {
  unmount();
  vi.useRealTimers();
});

function look() {
  return {
    theme: root.getAttribute("data-theme"),
    text: root.style.getPropertyValue("--text-mult"),
    space: root.style.getPropertyValue("--space-mult"),
  };
}

test.each([
  ["the seeded settings", { theme: "dark", font_size: "medium", compact_mode: "false" }, { theme: "dark", text: "1", space: "1" }],
  ["compact_mode true", { compact_mode: "true" }, { theme: "dark", text: "1", space: "1" }],
  ["compact_mode compact", { compact_mode: "compact" }, { theme: "dark", text: "1", space: "1" }],
  ["compact_mode spacious", { compact_mode: "spacious" }, { theme: "dark", text: "1", space: "1.3" }],
  ["font_size xsmall", { font_size: "xsmall" }, { theme: "dark", text: "0.8", space: "1" }],
  ["font_size small", { font_size: "small" }, { theme: "dark", text: "0.9", space: "1" }],
  ["font_size large", { font_size: "large" }, { theme: "dark", text: "1.15", space: "1" }],
  ["font_size xlarge", { font_size: "xlarge" }, { theme: "dark", text: "1.3", space: "1" }],
  ["an unknown font_size", { font_size: "huge" }, { theme: "dark", text: "1", space: "1" }],
  ["an empty font_size", { font_size: "" }, { theme: "dark", text: "1", space: "1" }],
  ["an empty theme", { theme: "" }, { theme: "dark", text: "1", space: "1" }],
  ["theme light", { theme: "light" }, { theme: "light", text: "1", space: "1" }],
  ["an unknown theme", { theme: "solarized" }, { theme: "dark", text: "1", space: "1" }],
  ["no settings at all", {}, { theme: "dark", text: "1", space: "1" }],
])("%s", async (_case, settings, expected) => {
  fakeBridge.on("get_settings", settings);
  render(<Probe />);
  await settle();
  expect(look()).toEqual(expected);
});

test("a failed read shows dark, medium, compact", async () => {
  fakeBridge.fail("get_settings", "poisoned lock: another task failed inside");
  render(<Probe />);
  await settle();
  expect(look()).toEqual({ theme: "dark", text: "1", space: "1" });
});

test("until the settings answer, nothing is applied; an answer after unmount is dropped", async () => {
  const answer = fakeBridge.defer("get_settings");
  const view = render(<Probe />);
  expect(root.hasAttribute("data-theme")).toBe(false);
  view.unmount();
  await afterPaint();
  answer.resolve({ font_size: "xlarge" });
  await settle();
  expect(root.hasAttribute("data-theme")).toBe(false);
});

test("every apply removes an inline zoom from the document and the body", () => {
  root.style.setProperty("zoom", "1.5");
  document.body.style.setProperty("zoom", "2");
  applyAppearance("dark", "medium", true);
  expect(root.style.getPropertyValue("zoom")).toBe("");
  expect(document.body.style.getPropertyValue("zoom")).toBe("");
});

test("the setters apply at once and store font_size and compact_mode as text", async () => {
  fakeBridge.on("get_settings", {});
  fakeBridge.on("update_setting", null);
  render(<Probe />);
  await settle();
  act(() => controls!.setFontSize("xlarge"));
  act(() => controls!.setCompactMode(false));
  expect(look()).toEqual({ theme: "dark", text: "1.3", space: "1.3" });
  act(() => controls!.setCompactMode(true));
  expect(controls!.compactMode).toBe(true);
  expect(controls!.fontSize).toBe("xlarge");
  expect(fakeBridge.callsOf("update_setting")).toEqual([
    { key: "font_size", value: "xlarge" },
    { key: "compact_mode", value: "spacious" },
    { key: "compact_mode", value: "compact" },
  ]);
});

test("a failed write keeps the change on screen", async () => {
  fakeBridge.on("get_settings", {});
  fakeBridge.fail("update_setting", "db gone");
  render(<Probe />);
  await settle();
  act(() => controls!.setFontSize("small"));
  await settle();
  expect(look().text).toBe("0.9");
});

test("theme system follows the system scheme, and a change re-applies the user's latest choice", async () => {
  systemLight = true;
  fakeBridge.on("get_settings", { theme: "system", font_size: "medium" });
  fakeBridge.on("update_setting", null);
  // The root's use mounts first; the settings screen's use changes the look.
  render(<Probe />);
  await settle();
  expect(look().theme).toBe("light");
  const settingsScreen = render(<Probe />);
  await settle();
  act(() => controls!.setFontSize("large"));
  settingsScreen.unmount();
  await afterPaint();
  act(() => switchSystem(false));
  expect(look()).toEqual({ theme: "dark", text: "1.15", space: "1" });
});

test("no scheme listener stays behind when the theme is not system or the hook is gone", async () => {
  fakeBridge.on("get_settings", { theme: "system" });
  const view = render(<Probe />);
  await settle();
  expect(schemeListeners).toHaveLength(1);
  view.unmount();
  await afterPaint();
  expect(schemeListeners).toHaveLength(0);

  fakeBridge.on("get_settings", { theme: "dark" });
  render(<Probe />);
  await settle();
  expect(schemeListeners).toHaveLength(0);
});
