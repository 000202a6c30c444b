import { fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { isInProtonPrefix } from "../../lib/protonPrefix";
import { CompanionTable } from "./CompanionTable";
import { AddCompanionsDialog } from "./AddCompanionDialog";
import { statusTitle } from "./statusLabels";
import { makeCompanion, makeGame, makeLink } from "../../test/fixtures";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

const prefixTool = "/home/p/.local/share/Steam/steamapps/compatdata/805550/pfx/drive_c/Program Files/SimHub/SimHubWPF.exe";

beforeEach(() => fakeBridge.reset());
afterEach(unmount);

test.each([
  ["not_found", "/home/p/Tools/Crew Chief.exe", "File not found: /home/p/Tools/Crew Chief.exe. Check the companion's program path. Click to try again"],
  ["not_executable", "/home/p/tool.sh", "File is not executable: /home/p/tool.sh. Pick the program itself, or make it executable. Click to try again"],
  ["no_wine", "wine or wine64 on PATH, or /usr/lib/wine/wine64", "No Wine to run it (looked for wine or wine64 on PATH, or /usr/lib/wine/wine64). Install Wine, e.g. Debian's wine64 package. Click to try again"],
  ["no_proton", "Proton 9.0", "Proton 9.0, the Proton build of its prefix, was not found. Install it in Steam, or start the game once with it. Click to try again"],
  ["refused", "its game is not running", "Launch refused: its game is not running. Click to try again"],
  ["sandboxed", "Its game runs in a sandbox Tovrin cannot enter (Operation not permitted)", "Its game runs in a sandbox Tovrin cannot enter (Operation not permitted). Click to try again"],
  ["failed", "Cannot allocate memory", "Could not start: Cannot allocate memory. Click to try again"],
  ["a reason of a later version", "what it says", "Could not start: what it says. Click to try again"],
  // Without a detail the reason's words alone, as before.
  ["no_proton", null, "The Proton build of its prefix was not found. Click to try again"],
  ["sandboxed", "  ", "Its game's sandbox could not be entered. Click to try again"],
])("a failure %j with the detail %j reads %j", (error, detail, title) => {
  expect(statusTitle({ companion_id: 1, pid: null, status: "error", error, detail })).toBe(title);
});

test("a hand start refused by the program shows its reason in the ERR tooltip", async () => {
  mainStore.setState({
    games: [makeGame(1)],
    selectedGameId: 1,
    gameCompanions: { 1: [makeLink(10, 1, makeCompanion(100))] },
    statuses: {},
  });
  // The program keeps the hand launch under its game and sends that status
  // (a "status-update") before it answers.
  const answer = {
    companion_id: 100,
    pid: null,
    status: "error",
    error: "not_found",
    detail: "/home/p/Tools/SimHub.exe",
  } as const;
  fakeBridge.on("launch_companion_cmd", () => {
    mainStore.getState().updateStatus({ game_id: 1, running: false, session_start: null, companion_statuses: [answer] });
    return answer;
  });
  render(<CompanionTable />);
  fireEvent.click(screen.getAllByLabelText("Launch")[0]);
  await flush();
  expect(screen.getByLabelText("Launch companion").title).toBe(
    "File not found: /home/p/Tools/SimHub.exe. Check the companion's program path. Click to try again",
  );
});

test.each([
  [prefixTool, true],
  ["/mnt/Games/SteamLibrary/STEAMAPPS/CompatData/2399420/PFX/drive_c/x/a.exe", true],
  ["/home/p/.local/share/Steam/steamapps/compatdata/805550/pfx/drive_c", false],
  ["/home/p/.local/share/Steam/steamapps/compatdata/proton/pfx/drive_c/a.exe", false],
  ["/home/p/.wine/drive_c/Program Files/SimHub/SimHubWPF.exe", false],
  ["/home/p/.local/share/Steam/steamapps/common/Game/Game.exe", false],
  ["", false],
])("%j lies in a Proton prefix: %j", (path, inPrefix) => {
  expect(isInProtonPrefix(path)).toBe(inPrefix);
});

test("a companion in a Proton prefix shows that it closes with its game, whatever its link says", () => {
  mainStore.setState({
    games: [makeGame(1)],
    selectedGameId: 1,
    gameCompanions: {
      1: [
        makeLink(10, 1, makeCompanion(100, { exe_path: prefixTool }), { auto_close: false }),
        makeLink(11, 1, makeCompanion(101), { auto_close: false }),
      ],
    },
    statuses: {},
  });
  render(<CompanionTable />);
  const rows = screen.getAllByTestId("companion-row");
  expect(rows[0].textContent).toContain("AC");
  expect(rows[0].title).toContain("closes with the game (it runs in the game's Proton prefix)");
  expect(rows[0].querySelector("[title^='Closes with its game']")).toBeTruthy();
  expect(rows[1].textContent).not.toContain("AC");
  expect(rows[1].title).toContain("stays open after the game");
});

test("the add dialog keeps a prefix companion's auto-close on and adds it so", async () => {
  mainStore.setState({
    games: [makeGame(1)],
    selectedGameId: 1,
    companions: [makeCompanion(100, { exe_path: prefixTool })],
    gameCompanions: { 1: [] },
    statuses: {},
  });
  fakeBridge.on("add_game_companion", ({ gc }: Record<string, unknown>) => ({ ...makeLink(50, 1, makeCompanion(100)), ...(gc as object) }));
  render(<AddCompanionsDialog open onClose={() => {}} />);
  fireEvent.click(screen.getByText(makeCompanion(100).name));
  const chip = screen.getByText("Auto-close").closest("button")!;
  expect(chip.disabled).toBe(true);
  expect(chip.title).toMatch(/^Closes with its game: it runs in the game's Proton prefix/);
  fireEvent.click(chip);
  expect(screen.getByText("Auto-close")).toBeTruthy();
  fireEvent.click(screen.getByText("Add (1)"));
  await flush();
  expect(fakeBridge.callsOf("add_game_companion")).toEqual([
    { gc: { game_id: 1, companion_id: 100, launch_delay: 0, auto_close: true } },
  ]);
});
