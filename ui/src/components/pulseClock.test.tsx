import { cleanup, render, screen } from "@testing-library/preact";
import { PULSE_CYCLE_MS, PULSE_ATTRIBUTE, pulseLevelAt, startPulse } from "./pulseClock";
import { StatusDot } from "./StatusDot";

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

function setReducedMotion(reduce: boolean) {
  window.matchMedia = ((query: string) => ({ matches: reduce && query.includes("reduce") })) as typeof matchMedia;
}

/** The level a dot shows ("" when the clock does not drive it). */
const level = (dot: HTMLElement) => dot.getAttribute(PULSE_ATTRIBUTE) ?? "";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  setReducedMotion(false);
  setVisibility("visible");
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test.each([
  [0, 1, 138],
  [137, 1, 1],
  [138, 0.9, 66],
  [300, 0.7, 118],
  [418, 0.6, 470],
  [700, 0.6, 188],
  [1000, 0.8, 23],
  [1168, 1, 332],
  [1499, 1, 1],
  [PULSE_CYCLE_MS * 3 + 204, 0.8, 69],
])("at %d ms the pulse shows %d for %d ms more", (time, opacity, nextInMs) => {
  expect(pulseLevelAt(time)).toEqual({ opacity, nextInMs });
});

test("the fade goes down to 0.6 at half time and back, one level at a time", () => {
  const seen: number[] = [];
  for (let t = 0; t < PULSE_CYCLE_MS; t += 10) {
    const { opacity } = pulseLevelAt(t);
    if (seen[seen.length - 1] !== opacity) seen.push(opacity);
  }
  expect(seen).toEqual([1, 0.9, 0.8, 0.7, 0.6, 0.7, 0.8, 0.9, 1]);
  expect(pulseLevelAt(PULSE_CYCLE_MS / 2).opacity).toBe(0.6);
});

test("one timer drives every dot in the same phase and stops with the last dot", () => {
  const a = document.createElement("span");
  const b = document.createElement("span");
  const stopA = startPulse(a);
  expect(level(a)).toBe("1");
  vi.advanceTimersByTime(150);
  expect(level(a)).toBe("0.9");
  const stopB = startPulse(b);
  expect(level(b)).toBe("0.9");
  vi.advanceTimersByTime(300);
  expect([level(a), level(b)]).toEqual(["0.6", "0.6"]);
  expect(vi.getTimerCount()).toBe(1);
  stopA();
  expect(level(a)).toBe("");
  expect(vi.getTimerCount()).toBe(1);
  stopB();
  expect(vi.getTimerCount()).toBe(0);
});

test("nothing runs while the document is hidden; the pulse resumes when shown", () => {
  const dot = document.createElement("span");
  const stop = startPulse(dot);
  vi.advanceTimersByTime(150);
  setVisibility("hidden");
  expect(vi.getTimerCount()).toBe(0);
  vi.advanceTimersByTime(1000);
  expect(level(dot)).toBe("0.9");
  setVisibility("visible");
  expect(vi.getTimerCount()).toBe(1);
  expect(level(dot)).toBe(String(pulseLevelAt(performance.now()).opacity));
  stop();
  expect(vi.getTimerCount()).toBe(0);
});

test("with reduced motion a dot stays steady", () => {
  setReducedMotion(true);
  const dot = document.createElement("span");
  const stop = startPulse(dot);
  vi.advanceTimersByTime(500);
  expect(level(dot)).toBe("");
  expect(vi.getTimerCount()).toBe(0);
  stop();
});

test.each([
  ["run", true, "1"],
  ["run", false, ""],
  ["idle", true, ""],
] as const)("StatusDot %s with pulse %s is driven by the clock: %j", (variant, pulse, shown) => {
  const { unmount } = render(<StatusDot variant={variant} pulse={pulse} />);
  expect(level(screen.getByLabelText(`status: ${variant}`))).toBe(shown);
  unmount();
  // The framework's own deferred work runs out; a clock left running would not.
  vi.runAllTimers();
  expect(vi.getTimerCount()).toBe(0);
});
