import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { render as mount } from "preact";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

import type { DetectedCompanion, DetectedGame } from "../../api";
import { mainStore } from "../../stores/mainStore";
import { fakeBridge } from "../../test/fakeBridge";
import { OnboardingWizard } from "./OnboardingWizard";
import { PickStep, companionsStep, gamesStep } from "./steps";

const acc: DetectedGame = { preset_id: "acc", name: "Assetto Corsa Competizione", exe_name: "acc.exe", exe_path: "/w/acc/acc.exe", icon: "🏁", color: "#112233", steam_app_id: null };
const iracing: DetectedGame = { preset_id: "iracing", name: "iRacing", exe_name: "iRacingSim64DX11.exe", exe_path: "/w/ir/iRacingSim64DX11.exe", icon: "🏎", color: "#223344", steam_app_id: null };
const simhub: DetectedCompanion = { preset_id: "simhub", name: "SimHub", exe_path: "/w/SimHub.exe", icon: "📊", recommended_delay: 5, recommended_auto_close: false, prefix_app_id: null, prefix_game: null };
const crewchief: DetectedCompanion = { preset_id: "cc", name: "Crew Chief", exe_path: "/w/CrewChief.exe", icon: "📻", recommended_delay: 0, recommended_auto_close: true, prefix_app_id: null, prefix_game: null };
const overlay: DetectedCompanion = { preset_id: "ov", name: "Overlay", exe_path: "/w/ov.exe", icon: "🪟", recommended_delay: 2, recommended_auto_close: true, prefix_app_id: null, prefix_game: null };

async function settle() {
  await act(async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  });
}
const click = async (el: Element) => {
  fireEvent.click(el);
  await settle();
};
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const next = () => button(/^(Next|Finish|Applying)$/);

let ids = 1;
beforeEach(() => {
  fakeBridge.reset();
  ids = 1;
  mainStore.setState({ games: [], companions: [], gameCompanions: {}, statuses: {}, selectedGameId: null, selectedCompanionId: null });
  fakeBridge.on("scan_installed_games", [acc, iracing]);
  fakeBridge.on("scan_installed_companions", [simhub, crewchief, overlay]);
  fakeBridge.on("add_game", ({ game }: Record<string, unknown>) => ({ ...(game as object), id: ids++ }));
  fakeBridge.on("add_companion", ({ companion }: Record<string, unknown>) => ({ ...(companion as object), id: ids++ }));
  fakeBridge.on("add_game_companion", ({ gc }: Record<string, unknown>) => ({ ...(gc as object), id: ids++ }));
  fakeBridge.on("update_setting", null);
  fakeBridge.on("get_games", () => [{ id: 1, name: "ACC" }]);
  fakeBridge.on("get_companions", []);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  unmount();
  vi.restoreAllMocks();
});

describe("games step", () => {
  test("the first showing starts exactly one scan", async () => {
    const scan = fakeBridge.defer("scan_installed_games");
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    expect(screen.getByText("Scanning…")).toBeTruthy();
    expect(button("Scanning").disabled).toBe(true);
    expect(next().disabled).toBe(true);
    expect(screen.getByText("01 / 03")).toBeTruthy();
    scan.resolve([acc]);
    await settle();
    expect(fakeBridge.callsOf("scan_installed_games")).toHaveLength(1);
    expect(screen.getByRole("switch", { name: `Toggle ${acc.name}` }).getAttribute("aria-checked")).toBe("true");
    // The path in two parts, its folders and its file name, cut in the middle when long.
    expect(screen.getByText("acc.exe").parentElement!.textContent).toBe("/w/acc/acc.exe");
    expect(next().disabled).toBe(false);
  });

  test.each([
    ["games", () => <PickStep kind={gamesStep} items={[]} setItems={() => {}} />, "scan_installed_games"],
    ["companions", () => <PickStep kind={companionsStep} items={[]} setItems={() => {}} />, "scan_installed_companions"],
  ] as const)("the %s step reads Scanning… from its first frame, before its scan is sent", async (_, step, command) => {
    fakeBridge.defer(command);
    // Preact's own render, outside act(): no effect has run when the frame is read.
    const host = document.body.appendChild(document.createElement("div"));
    try {
      mount(step(), host);
      expect(fakeBridge.callsOf(command)).toHaveLength(0);
      const rescan = within(host).getByRole("button", { name: /^(Scanning|Rescan)$/ }) as HTMLButtonElement;
      expect([rescan.textContent, rescan.disabled]).toEqual(["Scanning", true]);
      expect(within(host).getByText("Scanning…")).toBeTruthy();
      expect(within(host).queryByText(/detected\. Add a custom entry below\.$/)).toBeNull();
    } finally {
      mount(null, host);
      host.remove();
    }
  });

  test("nothing found: the hint shows and no scan starts by itself again", async () => {
    fakeBridge.on("scan_installed_games", []);
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    expect(screen.getByText("No games detected. Add a custom entry below.")).toBeTruthy();
    await click(screen.getByText("Add a game manually"));
    fireEvent.input(screen.getByPlaceholderText("Game name"), { target: { value: "Mine" } });
    fireEvent.input(screen.getByPlaceholderText("Process name (e.g. game.exe)"), { target: { value: "mine.exe" } });
    await click(button("Add to list"));
    expect(screen.getByText("Manual")).toBeTruthy();
    expect(screen.getByText("mine.exe")).toBeTruthy();
    await click(button("Remove"));
    expect(fakeBridge.callsOf("scan_installed_games")).toHaveLength(1);
  });

  test("a failed scan counts as scanned and shows nothing", async () => {
    fakeBridge.fail("scan_installed_games", "Could not read drives");
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    expect(screen.getByText("No games detected. Add a custom entry below.")).toBeTruthy();
    expect(button("Rescan").disabled).toBe(false);
    expect(fakeBridge.callsOf("scan_installed_games")).toHaveLength(1);
  });

  test("going back from companions keeps the list and selection and starts no scan", async () => {
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    await click(screen.getByRole("switch", { name: "Toggle iRacing" }));
    await click(next());
    expect(screen.getByText("Add your companions")).toBeTruthy();
    await click(button("Back"));
    expect(fakeBridge.callsOf("scan_installed_games")).toHaveLength(1);
    expect(screen.getByRole("switch", { name: "Toggle iRacing" }).getAttribute("aria-checked")).toBe("false");
  });

  test("Rescan selects the detected entries again", async () => {
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    await click(screen.getByRole("switch", { name: "Toggle iRacing" }));
    await click(button("Rescan"));
    expect(fakeBridge.callsOf("scan_installed_games")).toHaveLength(2);
    expect(screen.getByRole("switch", { name: "Toggle iRacing" }).getAttribute("aria-checked")).toBe("true");
  });
});

describe("manual game form", () => {
  async function openForm() {
    fakeBridge.on("scan_installed_games", []);
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    await click(screen.getByText("Add a game manually"));
  }
  const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;

  test.each([
    ["empty form", "", "/games/Foo.EXE", "/games/Foo.EXE", "Foo.EXE", "Foo"],
    ["name typed", "My Foo", "/games/Foo.EXE", "/games/Foo.EXE", "Foo.EXE", "My Foo"],
    ["cancelled", "", null, "", "", ""],
  ])("Browse, %s", async (_name, typed, picked, path, exe, name) => {
    await openForm();
    fakeBridge.on("plugin:dialog|open", picked);
    fakeBridge.on("extract_icon", "/cache/foo.png");
    if (typed) fireEvent.input(field("Game name"), { target: { value: typed } });
    await click(button("Browse"));
    expect(field("Optional install path").value).toBe(path);
    expect(field("Process name (e.g. game.exe)").value).toBe(exe);
    expect(field("Game name").value).toBe(name || typed);
    expect(fakeBridge.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { multiple: false, filters: [{ name: "Executables", extensions: ["exe"] }] },
    });
    expect(fakeBridge.callsOf("extract_icon")).toEqual(picked ? [{ exePath: picked }] : []);
  });

  test("Add to list needs a name and a process name; Cancel keeps the text; Add resets it", async () => {
    await openForm();
    expect(document.activeElement).toBe(field("Game name"));
    expect(screen.getByTestId("process-name-help").textContent).toContain("“ps -eww -o args” in a terminal lists its path");
    fireEvent.input(field("Game name"), { target: { value: "   " } });
    fireEvent.input(field("Process name (e.g. game.exe)"), { target: { value: "g.exe" } });
    expect(button("Add to list").disabled).toBe(true);
    fireEvent.input(field("Game name"), { target: { value: "  G  " } });
    expect(button("Add to list").disabled).toBe(false);
    await click(button("Cancel"));
    await click(screen.getByText("Add a game manually"));
    expect(field("Game name").value).toBe("  G  ");
    await click(button("Add to list"));
    expect(screen.getByText("G")).toBeTruthy();
    await click(screen.getByText("Add a game manually"));
    expect(field("Game name").value).toBe("");
    expect(field("Process name (e.g. game.exe)").value).toBe("");
  });
});

describe("wiring and Finish", () => {
  async function toMapping(onComplete = () => {}) {
    render(<OnboardingWizard onComplete={onComplete} />);
    await settle();
    await click(next());
    await settle();
    await click(next());
  }

  test("first visit: everything wired", async () => {
    await toMapping();
    expect(screen.getByText("2 games · 3 companions")).toBeTruthy();
    for (const card of screen.getAllByRole("region")) {
      expect(within(card).getByText("03 / 03")).toBeTruthy();
      expect(within(card).getByText("None")).toBeTruthy();
    }
    expect(screen.getAllByText("+5s delay")).toHaveLength(2);
    expect(screen.getByText("03 / 03", { selector: "footer *" })).toBeTruthy();
  });

  test("a companion selected since the last visit starts off for the games wired before", async () => {
    fakeBridge.on("scan_installed_companions", [simhub, crewchief]);
    await toMapping();
    await click(button("Back"));
    await click(screen.getByText("Add a companion manually"));
    fireEvent.input(screen.getByPlaceholderText("Companion name"), { target: { value: "Voice" } });
    fireEvent.input(screen.getByPlaceholderText("Path to executable"), { target: { value: "/v" } });
    await click(button("Add to list"));
    await click(next());
    const card = screen.getByRole("region", { name: acc.name });
    expect(within(card).getByText("02 / 03")).toBeTruthy();
    expect(within(card).getByText("All")).toBeTruthy();
  });

  test("every switch off disables Finish", async () => {
    await toMapping();
    for (const card of screen.getAllByRole("region")) await click(within(card).getByText("None"));
    expect(next().disabled).toBe(true);
    await click(within(screen.getByRole("region", { name: "iRacing" })).getByRole("switch", { name: "Crew Chief" }));
    expect(next().disabled).toBe(false);
  });

  test("Finish stores in order, reloads the games and completes", async () => {
    const done = vi.fn();
    fakeBridge.on("scan_installed_companions", [simhub, crewchief]);
    await toMapping(done);
    await click(next());
    expect(fakeBridge.calls.map((c) => c.name).filter((n) => !n.startsWith("scan"))).toEqual([
      "add_game", "add_game", "add_companion", "add_companion",
      "add_game_companion", "add_game_companion", "add_game_companion", "add_game_companion",
      "update_setting", "get_games", "get_companions",
    ]);
    expect(fakeBridge.callsOf("add_game_companion")[0].gc).toEqual({
      game_id: 1, companion_id: 3, launch_delay: 5, auto_close: false, enabled: true,
    });
    expect(done).toHaveBeenCalledTimes(1);
    expect(mainStore.getState().games).toEqual([{ id: 1, name: "ACC" }]);
  });

  test("a companion of a game's Proton prefix is named by that game and wired to it alone", async () => {
    const ams2: DetectedGame = { ...acc, preset_id: "ams2", name: "Automobilista 2", exe_path: "/s/ams2.exe", steam_app_id: "1066890" };
    const steamAcc: DetectedGame = { ...acc, steam_app_id: "805550" };
    const inAms2: DetectedCompanion = { ...crewchief, exe_path: "/s/1066890/cc.exe", prefix_app_id: "1066890", prefix_game: "Automobilista 2" };
    const inAcc: DetectedCompanion = { ...crewchief, exe_path: "/s/805550/cc.exe", prefix_app_id: "805550", prefix_game: acc.name };
    fakeBridge.on("scan_installed_games", [steamAcc, ams2, iracing]);
    fakeBridge.on("scan_installed_companions", [crewchief, inAms2, inAcc]);
    render(<OnboardingWizard onComplete={() => {}} />);
    await settle();
    await click(next());
    expect(screen.getByText("Automobilista 2's Proton prefix")).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Toggle Crew Chief in Assetto Corsa Competizione's Proton prefix" })).toBeTruthy();
    await click(next());
    expect(screen.getByText("3 games · 3 companions")).toBeTruthy();
    const shown = (name: string) => {
      const card = screen.getByRole("region", { name });
      const count = within(card).getByText(/^\d\d \/ \d\d$/).textContent;
      const lines = within(card).queryAllByText(/Proton prefix/).map((e) => e.textContent);
      return [count, within(card).getAllByRole("switch").length, lines];
    };
    expect(shown(acc.name)).toEqual(["02 / 02", 2, ["Assetto Corsa Competizione's Proton prefix"]]);
    expect(shown("Automobilista 2")).toEqual(["02 / 02", 2, ["Automobilista 2's Proton prefix"]]);
    expect(shown("iRacing")).toEqual(["01 / 01", 1, []]);
    await click(next());
    // acc=1, ams2=2, iracing=3; crewchief=4, in AMS2's prefix=5, in ACC's=6
    expect(fakeBridge.callsOf("add_game_companion").map((a) => [(a.gc as { game_id: number }).game_id, (a.gc as { companion_id: number }).companion_id])).toEqual([
      [1, 4], [1, 6], [2, 4], [2, 5], [3, 4],
    ]);
  });

  test("a failure shows the program's text on the mapping step; a retry stores only what is missing", async () => {
    const done = vi.fn();
    const third = fakeBridge.defer("add_companion");
    await toMapping(done);
    await click(next());
    expect(next().textContent).toBe("Applying");
    expect(next().disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.getByText("Saving your setup…")).toBeTruthy();
    third.reject("UNIQUE constraint failed: companions.name");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("UNIQUE constraint failed: companions.name");
    expect(console.error).toHaveBeenCalledWith("Onboarding apply failed", "UNIQUE constraint failed: companions.name");
    expect(next().textContent).toBe("Finish");
    expect(done).not.toHaveBeenCalled();

    fakeBridge.on("add_companion", ({ companion }: Record<string, unknown>) => ({ ...(companion as object), id: ids++ }));
    fakeBridge.calls.length = 0;
    await click(next());
    expect(fakeBridge.callsOf("add_game")).toEqual([]);
    expect(fakeBridge.callsOf("add_companion")).toHaveLength(3);
    expect(fakeBridge.callsOf("add_game_companion")).toHaveLength(6);
    expect(done).toHaveBeenCalledTimes(1);
  });
});
