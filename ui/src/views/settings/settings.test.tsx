import { act, fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

import { fakeBridge } from "../../test/fakeBridge";
import { programVersion } from "../../test/fixtures";
import { SettingsScreen } from "./SettingsScreen";
import { BehaviorSection, DataSection, AppearanceSection } from "./SettingsSections";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}
const switchOf = (name: string) => screen.getByRole("switch", { name });
const on = (name: string) => switchOf(name).getAttribute("aria-checked");

const seeded = {
  start_minimized: "true", start_with_windows: "false", theme: "dark", font_size: "medium", compact_mode: "false",
  notifications: "true", notifications_enabled: "true", close_to_tray: "true", auto_check_updates: "true",
  last_update_check: "", update_snoozed_until: "", onboarding_completed: "true",
};

beforeEach(() => {
  fakeBridge.reset();
  fakeBridge.on("get_settings", seeded);
  fakeBridge.on("get_app_info", { name: "Tovrin", version: programVersion, data_dir: "/home/u/.local/share/tovrin" });
  fakeBridge.on("update_setting", null);
});
afterEach(unmount);

describe("SettingsScreen", () => {
  test("opens on About every time, and Back closes", async () => {
    const close = vi.fn();
    const first = render(<SettingsScreen onClose={close} />);
    await settle();
    expect(screen.getByRole("heading", { name: "About" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Data" }));
    await settle();
    expect(screen.getByText("Where Tovrin stores its database and cache.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close settings" }));
    expect(close).toHaveBeenCalledTimes(1);
    first.unmount();
    render(<SettingsScreen onClose={close} />);
    await settle();
    expect(screen.getByRole("heading", { name: "About" })).toBeTruthy();
    expect(screen.getByRole("navigation", { name: "Settings sections" }).textContent).toBe("AboutAppearanceBehaviorData");
  });
});

describe("BehaviorSection", () => {
  const labels = ["Launch at login", "Minimize to tray on close", "Show notifications"];

  test.each<[string, Record<string, string> | "fail", string[]]>([
    ["seeded", seeded, ["false", "true", "true"]],
    ["all true", { start_with_windows: "true", close_to_tray: "true", notifications_enabled: "true" }, ["true", "true", "true"]],
    ["other letter case", { start_with_windows: "TRUE", close_to_tray: "FALSE", notifications_enabled: "False" }, ["false", "true", "true"]],
    ["exactly false", { start_with_windows: "false", close_to_tray: "false", notifications_enabled: "false" }, ["false", "false", "false"]],
    ["0 and empty", { start_with_windows: "1", close_to_tray: "0", notifications_enabled: "" }, ["false", "true", "true"]],
    ["missing keys", {}, ["false", "true", "true"]],
    ["read fails", "fail", ["false", "true", "true"]],
  ])("%s", async (_name, stored, expected) => {
    if (stored === "fail") fakeBridge.fail("get_settings", "poisoned lock: another task failed inside");
    else fakeBridge.on("get_settings", stored);
    render(<BehaviorSection />);
    await settle();
    expect(labels.map(on)).toEqual(expected);
  });

  test("a switch stores its state, and flips back when the store fails", async () => {
    render(<BehaviorSection />);
    await settle();
    fireEvent.click(switchOf("Launch at login"));
    await settle();
    expect(on("Launch at login")).toBe("true");
    expect(fakeBridge.callsOf("update_setting")).toEqual([{ key: "start_with_windows", value: "true" }]);

    const store = fakeBridge.defer("update_setting");
    fireEvent.click(switchOf("Minimize to tray on close"));
    await settle();
    expect(on("Minimize to tray on close")).toBe("false");
    store.reject("database is locked");
    await settle();
    expect(on("Minimize to tray on close")).toBe("true");
    expect(fakeBridge.callsOf("update_setting")[1]).toEqual({ key: "close_to_tray", value: "false" });
  });
});

describe("DataSection", () => {
  test("shows the folder and opens it through the opener", async () => {
    const info = fakeBridge.defer("get_app_info");
    render(<DataSection />);
    await settle();
    expect(screen.getByText("…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Open" }) as HTMLButtonElement).disabled).toBe(true);
    info.resolve({ name: "Tovrin", version: programVersion, data_dir: "/home/u/.local/share/tovrin" });
    await settle();
    fakeBridge.fail("plugin:opener|open_path", "Not allowed to open path /x");
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await settle();
    expect(fakeBridge.callsOf("plugin:opener|open_path")).toEqual([{ path: "/home/u/.local/share/tovrin" }]);
    expect(screen.getByText("/home/u/.local/share/tovrin")).toBeTruthy();
  });

  test("a failed read keeps Open disabled", async () => {
    fakeBridge.fail("get_app_info", "boom");
    render(<DataSection />);
    await settle();
    expect((screen.getByRole("button", { name: "Open" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("AppearanceSection", () => {
  test("seeded: M and compact; choosing the current size stores it again", async () => {
    render(<AppearanceSection />);
    await settle();
    expect(screen.getByRole("button", { name: "M" }).getAttribute("aria-pressed")).toBe("true");
    expect(on("Compact mode")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "M" }));
    fireEvent.click(screen.getByRole("button", { name: "XL" }));
    fireEvent.click(switchOf("Compact mode"));
    await settle();
    expect(fakeBridge.callsOf("update_setting")).toEqual([
      { key: "font_size", value: "medium" },
      { key: "font_size", value: "xlarge" },
      { key: "compact_mode", value: "spacious" },
    ]);
    expect(document.documentElement.style.getPropertyValue("--text-mult")).toBe("1.3");
    expect(screen.getByText("Dark only — Tovrin is built for dim sim rigs.")).toBeTruthy();
  });
});
