import { fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { useState } from "preact/hooks";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { AddCompanionsDialog, addLabel, footerCount } from "./AddCompanionDialog";
import { makeCompanion, makeGame, makeLink } from "../../test/fixtures";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

const entry = (name: string) => screen.getByRole("button", { name: new RegExp(name) });

function Host({ open, onClose }: { open: boolean; onClose: () => void }) {
  return <AddCompanionsDialog open={open} onClose={onClose} />;
}

let nextLink = 500;
beforeEach(() => {
  fakeBridge.reset();
  nextLink = 500;
  mainStore.setState({
    games: [makeGame(1)],
    selectedGameId: 1,
    selectedCompanionId: null,
    companions: [makeCompanion(1), makeCompanion(2), makeCompanion(3)],
    gameCompanions: { 1: [makeLink(10, 1, makeCompanion(3))] },
    statuses: {},
  });
  fakeBridge.on("add_game_companion", ({ gc }: Record<string, unknown>) => {
    const g = gc as { game_id: number; companion_id: number; launch_delay: number; auto_close: boolean };
    return makeLink(nextLink++, g.game_id, makeCompanion(g.companion_id), { launch_delay: g.launch_delay, auto_close: g.auto_close });
  });
});
afterEach(unmount);

test.each([
  [0, false, "Select companions to add", "Add"],
  [1, false, "1 companion selected", "Add (1)"],
  [3, false, "3 companions selected", "Add (3)"],
  [3, true, "3 companions selected", "Adding..."],
])("footer texts for %d selected, adding %s", (n, adding, count, label) => {
  expect(footerCount(n)).toBe(count);
  expect(addLabel(n, adding)).toBe(label);
});

test("offers only unlinked companions, with the file name of each path", () => {
  render(<Host open onClose={() => {}} />);
  expect(screen.getByText("Available companions")).toBeTruthy();
  expect(screen.getByText("Companion 1")).toBeTruthy();
  expect(screen.getByText("comp2.exe")).toBeTruthy();
  expect(screen.queryByText("Companion 3")).toBeNull();
});

test.each([
  [[], "No companions defined yet"],
  [[makeCompanion(3)], "All companions are already assigned to this game"],
])("empty offer: %j", (companions, text) => {
  mainStore.setState({ companions });
  render(<Host open onClose={() => {}} />);
  expect(screen.getByText(text)).toBeTruthy();
  expect(screen.getByText("Create a new one below, or manage companions from the sidebar")).toBeTruthy();
  expect(screen.getByText("Create new companion")).toBeTruthy();
});

test("adds the selection in order with each delay and chip, then closes", async () => {
  const onClose = vi.fn();
  render(<Host open onClose={onClose} />);
  fireEvent.click(entry("Companion 2"));
  fireEvent.click(entry("Companion 1"));
  const delay = screen.getByLabelText("Delay of Companion 2") as HTMLInputElement;
  fireEvent.input(delay, { target: { value: "5" } });
  fireEvent.click(delay); // the field does not toggle its entry
  fireEvent.click(screen.getAllByText("Auto-close")[0]); // Companion 1 stands first in the list
  expect(screen.getByText("Manual close")).toBeTruthy();
  expect(screen.getByText("2 companions selected")).toBeTruthy();
  fireEvent.click(screen.getByText("Add (2)"));
  await flush();
  expect(fakeBridge.callsOf("add_game_companion")).toEqual([
    { gc: { game_id: 1, companion_id: 2, launch_delay: 5, auto_close: true } },
    { gc: { game_id: 1, companion_id: 1, launch_delay: 0, auto_close: false } },
  ]);
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(mainStore.getState().gameCompanions[1].map((l) => l.companion_id)).toEqual([3, 2, 1]);
});

test.each([
  ["", "0"],
  ["abc", "0"],
  ["-4", "0"],
  ["7.9", "7"],
])("the strip's delay %j reads %s at once", (typed, shown) => {
  render(<Host open onClose={() => {}} />);
  fireEvent.click(entry("Companion 1"));
  const delay = screen.getByLabelText("Delay of Companion 1") as HTMLInputElement;
  fireEvent.input(delay, { target: { value: typed } });
  expect(delay.value).toBe(shown);
});

test("settings survive deselecting within one opening and are forgotten on reopening", () => {
  const { rerender } = render(<Host open onClose={() => {}} />);
  fireEvent.click(entry("Companion 1"));
  fireEvent.input(screen.getByLabelText("Delay of Companion 1"), { target: { value: "9" } });
  fireEvent.click(entry("Companion 1"));
  expect(screen.queryByLabelText("Delay of Companion 1")).toBeNull();
  fireEvent.click(entry("Companion 1"));
  expect((screen.getByLabelText("Delay of Companion 1") as HTMLInputElement).value).toBe("9");

  rerender(<Host open={false} onClose={() => {}} />);
  expect(screen.queryByText("Add Companions")).toBeNull();
  rerender(<Host open onClose={() => {}} />);
  expect(screen.getByText("Select companions to add")).toBeTruthy();
  fireEvent.click(entry("Companion 1"));
  expect((screen.getByLabelText("Delay of Companion 1") as HTMLInputElement).value).toBe("0");
});

test("after a failure mid-way the linked companions leave the selection, so a retry sends only the rest", async () => {
  const onClose = vi.fn();
  fakeBridge.on("add_game_companion", ({ gc }: Record<string, unknown>) => {
    const g = gc as { game_id: number; companion_id: number };
    if (g.companion_id === 2 && fakeBridge.callsOf("add_game_companion").length === 2) {
      return Promise.reject("database is locked");
    }
    return makeLink(nextLink++, g.game_id, makeCompanion(g.companion_id));
  });
  render(<Host open onClose={onClose} />);
  fireEvent.click(entry("Companion 1"));
  fireEvent.click(entry("Companion 2"));
  fireEvent.click(screen.getByText("Add (2)"));
  await flush();
  expect(onClose).not.toHaveBeenCalled();
  expect(screen.getByText("1 companion selected")).toBeTruthy();
  expect(screen.queryByText("Companion 1")).toBeNull();

  fireEvent.click(screen.getByText("Add (1)"));
  await flush();
  expect(fakeBridge.callsOf("add_game_companion").map((a) => (a.gc as { companion_id: number }).companion_id)).toEqual([1, 2, 2]);
  expect(onClose).toHaveBeenCalledTimes(1);
});

test("closes by X, the backdrop and Cancel, not by a click inside or Escape", () => {
  const onClose = vi.fn();
  render(<Host open onClose={onClose} />);
  fireEvent.click(screen.getByRole("dialog"));
  fireEvent.keyDown(document.body, { key: "Escape" });
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(screen.getByLabelText("Close"));
  fireEvent.click(screen.getByRole("dialog").parentElement!);
  fireEvent.click(screen.getAllByText("Cancel").at(-1)!);
  expect(onClose).toHaveBeenCalledTimes(3);
});

test("browse fills an empty name, extracts the icon, and create sends it; the new one is offered unselected", async () => {
  fakeBridge.on("plugin:dialog|open", "C:\\Tools\\SimHubWPF.EXE");
  fakeBridge.on("extract_icon", "/data/icons/abc.png");
  fakeBridge.on("add_companion", ({ companion: c }: Record<string, unknown>) => makeCompanion(9, c as object));
  render(<Host open onClose={() => {}} />);
  fireEvent.click(screen.getByText("Create new companion"));
  const create = screen.getByText("Create") as HTMLButtonElement;
  expect(create.disabled).toBe(true);
  fireEvent.click(screen.getByLabelText("Browse executable"));
  await flush();
  expect((screen.getByPlaceholderText("Name (e.g., Discord, OBS Studio)") as HTMLInputElement).value).toBe("SimHubWPF");
  expect((screen.getByPlaceholderText("Executable path...") as HTMLInputElement).value).toBe("C:\\Tools\\SimHubWPF.EXE");
  expect(screen.getByText("Extracted icon")).toBeTruthy();
  expect(fakeBridge.callsOf("extract_icon")).toEqual([{ exePath: "C:\\Tools\\SimHubWPF.EXE" }]);
  fireEvent.click(screen.getByText("Create"));
  await flush();
  expect(fakeBridge.callsOf("add_companion")).toEqual([
    { companion: { name: "SimHubWPF", exe_path: "C:\\Tools\\SimHubWPF.EXE", icon: "/data/icons/abc.png" } },
  ]);
  expect(screen.queryByPlaceholderText("Executable path...")).toBeNull();
  expect(screen.getByText("SimHubWPF")).toBeTruthy();
  expect(screen.getByText("Select companions to add")).toBeTruthy();
});

test("a typed name stays; typed paths get no icon; without an icon the key is left out; a failure keeps the form", async () => {
  fakeBridge.on("plugin:dialog|open", "/opt/obs/obs");
  fakeBridge.fail("extract_icon", "no icon");
  fakeBridge.fail("add_companion", "UNIQUE constraint failed");
  render(<Host open onClose={() => {}} />);
  fireEvent.click(screen.getByText("Create new companion"));
  const name = screen.getByPlaceholderText("Name (e.g., Discord, OBS Studio)") as HTMLInputElement;
  fireEvent.input(name, { target: { value: "  OBS  " } });
  fireEvent.click(screen.getByLabelText("Browse executable"));
  await flush();
  expect(name.value).toBe("  OBS  ");
  expect(screen.queryByText("Extracted icon")).toBeNull();
  fireEvent.click(screen.getByText("Create"));
  await flush();
  expect(fakeBridge.callsOf("add_companion")).toEqual([{ companion: { name: "OBS", exe_path: "/opt/obs/obs" } }]);
  expect(name.value).toBe("  OBS  ");
  expect(screen.getByText("Create")).toBeTruthy();
});

test("keyboard focus stays inside while open and returns to the opener on close", async () => {
  function Opener() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open it
        </button>
        <button type="button">Behind</button>
        <AddCompanionsDialog open={open} onClose={() => setOpen(false)} />
      </>
    );
  }
  render(<Opener />);
  const opener = screen.getByRole("button", { name: "Open it" });
  opener.focus();
  fireEvent.click(opener);
  await flush();
  const dialog = screen.getByRole("dialog");
  expect(document.activeElement).toBe(dialog);
  const stops = [...dialog.querySelectorAll<HTMLElement>("button,input")].filter((b) => !(b as HTMLButtonElement).disabled);
  const [first, last] = [stops[0], stops[stops.length - 1]];
  expect(first.getAttribute("aria-label")).toBe("Close");
  // Tab past the last control comes back to the first; Shift+Tab before the first goes to the last.
  last.focus();
  fireEvent.keyDown(last, { key: "Tab" });
  expect(document.activeElement).toBe(first);
  fireEvent.keyDown(first, { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(last);
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  await flush();
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(opener);
});
