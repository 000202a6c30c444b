import { act, fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../test/unmount";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const channels = vi.hoisted(() => new Map<number, { onmessage: (m: unknown) => void }>());
vi.mock("../shell/bridge", async () => {
  const fake = await import("../test/fakeBridge");
  class RecordingChannel<T> extends fake.Channel<T> {
    constructor(onmessage?: (message: T) => void) {
      super(onmessage);
      channels.set(this.id, this as unknown as { onmessage: (m: unknown) => void });
    }
  }
  return { ...fake, Channel: RecordingChannel };
});

import { fakeBridge } from "../test/fakeBridge";
import { programVersion } from "../test/fixtures";
import { AboutSection, SYSTEM_UPDATES_TEXT } from "./AboutSection";
import { UpdateBanner } from "./UpdateBanner";
import { checkForUpdate, installUpdate, shouldAutoCheck, type UpdateHandle, type UpdateStatus } from "./updater";
import { useUpdater } from "./useUpdater";

/** The innermost element whose whole text is `text`, however its words are split into elements. */
const wholeText = (text: string) => (_: string, el: Element | null) =>
  el?.textContent === text && ![...el.children].some((child) => child.textContent === text);

const NOW = Date.parse("2026-03-10T12:00:00.000Z");
const release: UpdateHandle = { rid: 7, currentVersion: programVersion, version: "0.5.0", date: null, body: "", rawJson: {} };
const seeded = { auto_check_updates: "true", update_snoozed_until: "", last_update_check: "" };

/** Moves the fake clock, running the timers due and what they start. */
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** Lets every chain of answered promises run to its end. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

/** Sends the progress messages to the channel of the install call in flight. */
function pushProgress(messages: unknown[]) {
  const args = fakeBridge.callsOf("plugin:updater|download_and_install").at(-1)!;
  const channel = channels.get((args.onEvent as { __channel__: number }).__channel__)!;
  for (const m of messages) channel.onmessage(m);
}

beforeEach(() => {
  fakeBridge.reset();
  channels.clear();
  vi.useFakeTimers({ shouldAdvanceTime: false, toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(NOW);
  fakeBridge.on("update_setting", null);
  fakeBridge.on("get_settings", seeded);
});
afterEach(async () => {
  unmount();
  // Effect clean-ups run after paint: let them finish inside this test.
  await advance(200);
  vi.useRealTimers();
});

describe("shouldAutoCheck", () => {
  test.each([
    ["seeded settings", seeded, true],
    ["switched off", { ...seeded, auto_check_updates: "false" }, false],
    ["other letter case is not off", { ...seeded, auto_check_updates: "FALSE" }, true],
    ["missing keys", {}, true],
    ["snoozed an hour ahead", { ...seeded, update_snoozed_until: "2026-03-10T13:00:00.000Z" }, false],
    ["snooze passed", { ...seeded, update_snoozed_until: "2026-03-10T11:00:00.000Z" }, true],
    ["unparsable snooze", { ...seeded, update_snoozed_until: "tomorrow-ish" }, true],
  ])("%s", async (_name, settings, expected) => {
    fakeBridge.on("get_settings", settings);
    expect(await shouldAutoCheck()).toBe(expected);
  });

  test("a failed settings read skips the check", async () => {
    fakeBridge.fail("get_settings", "poisoned lock: another task failed inside");
    expect(await shouldAutoCheck()).toBe(false);
  });
});

describe("checkForUpdate", () => {
  test.each<[string, () => void, UpdateStatus]>([
    ["a release", () => fakeBridge.on("plugin:updater|check", release), { kind: "available", version: "0.5.0", update: release }],
    ["nothing newer", () => fakeBridge.on("plugin:updater|check", null), { kind: "up-to-date" }],
    ["a text failure", () => fakeBridge.fail("plugin:updater|check", "update download failed: timeout"), { kind: "error", message: "update download failed: timeout" }],
    ["an error object", () => fakeBridge.fail("plugin:updater|check", new Error("boom")), { kind: "error", message: "boom" }],
  ])("%s", async (_name, arrange, expected) => {
    arrange();
    expect(await checkForUpdate()).toEqual(expected);
    expect(fakeBridge.callsOf("plugin:updater|check")).toEqual([{}]);
  });
});

describe("installUpdate", () => {
  test("reports progress against the announced size, then restarts", async () => {
    const download = fakeBridge.defer("plugin:updater|download_and_install");
    fakeBridge.on("plugin:process|restart", null);
    const reports: [number, number | undefined][] = [];
    const done = installUpdate(release, (d, t) => reports.push([d, t]));
    await vi.waitFor(() => expect(download.pending).toBe(1));
    expect(fakeBridge.callsOf("plugin:updater|download_and_install")[0].rid).toBe(7);
    pushProgress([
      { event: "Started", data: { contentLength: 100 } },
      { event: "Progress", data: { chunkLength: 30 } },
      { event: "Progress", data: { chunkLength: 80 } },
      { event: "Finished" },
    ]);
    expect(fakeBridge.callsOf("plugin:process|restart")).toEqual([]);
    download.resolve(null);
    await done;
    expect(reports).toEqual([[0, 100], [30, 100], [110, 100]]);
    expect(fakeBridge.callsOf("plugin:process|restart")).toEqual([{}]);
  });

  test("a failed download rejects with its text and does not restart", async () => {
    fakeBridge.fail("plugin:updater|download_and_install", "update signature does not match the package");
    fakeBridge.on("plugin:process|restart", null);
    await expect(installUpdate(release)).rejects.toBe("update signature does not match the package");
    expect(fakeBridge.callsOf("plugin:process|restart")).toEqual([]);
  });
});

function Host({ seen }: { seen: UpdateStatus[] }) {
  const { status, dismissBanner } = useUpdater();
  seen.push(status);
  return (
    <div>
      <span data-testid="kind">{status.kind}</span>
      <button onClick={dismissBanner}>dismiss</button>
    </div>
  );
}

describe("useUpdater", () => {
  test("one automatic check 5000 ms after mount, stamped, never 'checking'", async () => {
    fakeBridge.on("plugin:updater|check", release);
    const seen: UpdateStatus[] = [];
    render(<Host seen={seen} />);
    await advance(4999);
    expect(fakeBridge.callsOf("plugin:updater|check")).toEqual([]);
    await advance(1);
    expect(screen.getByTestId("kind").textContent).toBe("available");
    expect(fakeBridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(fakeBridge.callsOf("update_setting")).toEqual([{ key: "last_update_check", value: "2026-03-10T12:00:05.000Z" }]);
    expect(seen.some((s) => s.kind === "checking")).toBe(false);
    await advance(60_000);
    expect(fakeBridge.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  test.each([
    ["switched off", { ...seeded, auto_check_updates: "false" }],
    ["snoozed", { ...seeded, update_snoozed_until: "2026-03-10T13:00:00.000Z" }],
  ])("%s: no automatic check, the trigger still checks", async (_name, settings) => {
    fakeBridge.on("get_settings", settings);
    const answer = fakeBridge.defer("plugin:updater|check");
    render(<Host seen={[]} />);
    await advance(6000);
    expect(fakeBridge.callsOf("plugin:updater|check")).toEqual([]);
    expect(fakeBridge.callsOf("update_setting")).toEqual([]);

    await settle();
    await act(async () => {
      fakeBridge.emit("trigger-update-check");
    });
    expect(screen.getByTestId("kind").textContent).toBe("checking");
    await act(async () => answer.resolve(release));
    await settle();
    expect(screen.getByTestId("kind").textContent).toBe("available");
    expect(fakeBridge.callsOf("update_setting")).toHaveLength(1);
  });

  test("overlapping checks: the last to finish decides, each stamps", async () => {
    fakeBridge.on("get_settings", { auto_check_updates: "false" });
    const answer = fakeBridge.defer("plugin:updater|check");
    render(<Host seen={[]} />);
    await settle();
    await act(async () => {
      fakeBridge.emit("trigger-update-check");
      fakeBridge.emit("trigger-update-check");
    });
    await act(async () => answer.resolve(release));
    await settle();
    expect(screen.getByTestId("kind").textContent).toBe("available");
    await act(async () => answer.resolve(null));
    await settle();
    expect(screen.getByTestId("kind").textContent).toBe("up-to-date");
    expect(fakeBridge.callsOf("update_setting")).toHaveLength(2);
  });

  test("dismissing stores nothing; unmounting clears the timer and the subscription", async () => {
    fakeBridge.on("plugin:updater|check", release);
    const { unmount } = render(<Host seen={[]} />);
    await advance(5000);
    fireEvent.click(screen.getByText("dismiss"));
    expect(screen.getByTestId("kind").textContent).toBe("idle");
    expect(fakeBridge.callsOf("update_setting")).toHaveLength(1);
    unmount();
    await advance(200); // effect clean-ups run after paint
    await settle();
    expect(fakeBridge.listening()).toEqual([]);
    expect(fakeBridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  test("updates from the system's packages: no check at all, not even from the tray", async () => {
    fakeBridge.updatesFrom("system");
    fakeBridge.on("plugin:updater|check", release);
    render(<Host seen={[]} />);
    await advance(60_000);
    await settle();
    expect(fakeBridge.listening()).toEqual([]);
    expect(fakeBridge.emit("trigger-update-check")).toBe(0);
    await settle();
    expect(fakeBridge.callsOf("plugin:updater|check")).toEqual([]);
    expect(fakeBridge.callsOf("get_settings")).toEqual([]);
    expect(screen.getByTestId("kind").textContent).toBe("idle");
  });

  test("unmounted before 5000 ms: no check", async () => {
    fakeBridge.on("plugin:updater|check", release);
    const { unmount } = render(<Host seen={[]} />);
    await advance(1000);
    unmount();
    await advance(10_000);
    expect(fakeBridge.callsOf("plugin:updater|check")).toEqual([]);
    expect(fakeBridge.callsOf("get_settings")).toEqual([]);
  });
});

describe("UpdateBanner", () => {
  const available = { kind: "available" as const, version: "0.5.0", update: release };

  test.each([
    ["size announced", [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 50 } }], "Downloading 25%", "25%"],
    ["no size", [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 50 } }], "Downloading…", null],
    ["size 0", [{ event: "Started", data: { contentLength: 0 } }, { event: "Progress", data: { chunkLength: 50 } }], "Downloading…", null],
    ["past the size", [{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 50 } }], "Downloading 100%", "100%"],
  ])("progress, %s", async (_name, messages, label, bar) => {
    const download = fakeBridge.defer("plugin:updater|download_and_install");
    render(<UpdateBanner status={available} onDismiss={() => {}} />);
    expect(screen.getByText("v0.5.0")).toBeTruthy();
    expect(screen.getByText("Update available")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText("Install"));
    });
    expect(screen.queryByText("Install")).toBeNull();
    expect(screen.queryByText("Later")).toBeNull();
    expect(screen.getByLabelText("Dismiss")).toBeTruthy();
    await act(async () => pushProgress(messages));
    expect(screen.getByText(label)).toBeTruthy();
    const track = screen.queryByTestId("update-progress");
    expect(track ? (track.firstElementChild as HTMLElement).style.width : null).toBe(bar);
    expect(download.pending).toBe(1);
  });

  test("a failed install shows its text upper-cased and brings the buttons back", async () => {
    fakeBridge.fail("plugin:updater|download_and_install", "cannot install update: /opt is not writable");
    render(<UpdateBanner status={available} onDismiss={() => {}} />);
    await act(async () => {
      fireEvent.click(screen.getByText("Install"));
    });
    await settle();
    const text = screen.getByText("cannot install update: /opt is not writable");
    expect(text.className).toContain("uppercase");
    expect(screen.getByText("Install")).toBeTruthy();
    expect(screen.getByText("Later")).toBeTruthy();
    expect(fakeBridge.callsOf("plugin:process|restart")).toEqual([]);
  });

  test("Later snoozes for 24 hours and dismisses; Dismiss stores nothing", async () => {
    const dismissed = vi.fn();
    render(<UpdateBanner status={available} onDismiss={dismissed} />);
    fireEvent.click(screen.getByLabelText("Dismiss"));
    expect(dismissed).toHaveBeenCalledTimes(1);
    expect(fakeBridge.callsOf("update_setting")).toEqual([]);
    fireEvent.click(screen.getByText("Later"));
    expect(dismissed).toHaveBeenCalledTimes(2);
    expect(fakeBridge.callsOf("update_setting")).toEqual([
      { key: "update_snoozed_until", value: "2026-03-11T12:00:00.000Z" },
    ]);
  });

  test("installing goes on after Dismiss and still restarts", async () => {
    const download = fakeBridge.defer("plugin:updater|download_and_install");
    fakeBridge.on("plugin:process|restart", null);
    const { unmount } = render(<UpdateBanner status={available} onDismiss={() => {}} />);
    await act(async () => {
      fireEvent.click(screen.getByText("Install"));
    });
    unmount();
    await act(async () => download.resolve(null));
    expect(fakeBridge.callsOf("plugin:process|restart")).toEqual([{}]);
  });
});

describe("AboutSection", () => {
  test("shows the stored last check with its own idle status", async () => {
    fakeBridge.on("get_app_info", { name: "Tovrin", version: programVersion, data_dir: "/d" });
    fakeBridge.on("get_settings", { ...seeded, last_update_check: "2026-03-09T08:07:06.000Z", auto_check_updates: "false" });
    render(<AboutSection />);
    expect(screen.getByText("v…")).toBeTruthy();
    await advance(0);
    expect(screen.getByText(`v${programVersion}`)).toBeTruthy();
    expect(screen.getByText("2026-03-09 08:07")).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Auto-check on launch" }).getAttribute("aria-checked")).toBe("false");
    expect(screen.queryByText(/Install v/)).toBeNull();
    expect(screen.queryByText("Up to date")).toBeNull();
  });

  test("its check shows 'Checking…', then the result, and stamps the time", async () => {
    fakeBridge.on("get_app_info", { name: "Tovrin", version: programVersion, data_dir: "/d" });
    const answer = fakeBridge.defer("plugin:updater|check");
    render(<AboutSection />);
    await advance(0);
    expect(screen.queryByText("Last checked")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByText("Check for updates"));
    });
    expect((screen.getByText("Checking…") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve(null));
    await settle();
    expect(screen.getByText("Up to date")).toBeTruthy();
    expect(screen.getByText("2026-03-10 12:00")).toBeTruthy();
    expect(fakeBridge.callsOf("update_setting")).toEqual([{ key: "last_update_check", value: "2026-03-10T12:00:00.000Z" }]);
  });

  test("an install failure replaces the Install button by its text", async () => {
    fakeBridge.on("get_app_info", { name: "Tovrin", version: programVersion, data_dir: "/d" });
    fakeBridge.on("plugin:updater|check", release);
    fakeBridge.fail("plugin:updater|download_and_install", "an update is already being installed");
    render(<AboutSection />);
    await act(async () => {
      fireEvent.click(screen.getByText("Check for updates"));
    });
    await advance(0);
    await act(async () => {
      fireEvent.click(screen.getByText("Install v0.5.0"));
    });
    await advance(0);
    expect(screen.queryByText("Install v0.5.0")).toBeNull();
    const shown = screen.getByText(wholeText("an update is already being installed"));
    // It wraps between its words only: each word is a box of its own.
    expect([...shown.children].map((word) => [word.textContent, word.className.includes("inline-block")])).toEqual(
      ["an", "update", "is", "already", "being", "installed"].map((word) => [word, true]),
    );
  });

  test("updates from the system's packages: it says so, with no check and no switch", async () => {
    fakeBridge.updatesFrom("system");
    fakeBridge.on("get_app_info", { name: "Tovrin", version: programVersion, data_dir: "/d" });
    fakeBridge.on("get_settings", { ...seeded, last_update_check: "2026-03-09T08:07:06.000Z" });
    render(<AboutSection />);
    await advance(0);
    expect(screen.getByText(`v${programVersion}`)).toBeTruthy();
    expect(screen.getByText(SYSTEM_UPDATES_TEXT)).toBeTruthy();
    expect(SYSTEM_UPDATES_TEXT).toBe("Updates come with the system's packages.");
    expect(screen.queryByText("Check for updates")).toBeNull();
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.queryByText("Last checked")).toBeNull();
  });

  test("the switch stores its state", async () => {
    render(<AboutSection />);
    await advance(0);
    fireEvent.click(screen.getByRole("switch", { name: "Auto-check on launch" }));
    expect(fakeBridge.callsOf("update_setting")).toEqual([{ key: "auto_check_updates", value: "false" }]);
  });
});
