import { act, fireEvent, render, screen } from "@testing-library/preact";
import type { CompanionStatus } from "../../api";
import { unmount } from "../../test/unmount";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { GameEditor } from "../editors/GameEditor";
import { CompanionTable, reorderedIds } from "./CompanionTable";
import { makeCompanion, makeGame, makeLink } from "../../test/fixtures";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({
    games: [makeGame(1)],
    selectedGameId: 1,
    selectedCompanionId: null,
    companions: [],
    gameCompanions: { 1: [makeLink(10, 1, makeCompanion(100)), makeLink(11, 1, makeCompanion(101), { auto_close: false, enabled: false })] },
    statuses: {},
  });
  fakeBridge.on("update_game_companion", ({ gc }: Record<string, unknown>) => ({ ...makeLink(10, 1, makeCompanion(100)), ...(gc as object) }));
});
afterEach(unmount);

test("nothing without a selected game; the empty text without links", () => {
  mainStore.setState({ selectedGameId: null });
  const { container } = render(<CompanionTable />);
  expect(container.textContent).toBe("");
  unmount();
  mainStore.setState({ selectedGameId: 1, gameCompanions: {} });
  render(<CompanionTable />);
  expect(screen.getByText("No companions assigned")).toBeTruthy();
  expect(screen.getByText("Add companion")).toBeTruthy();
});

test("rows show position, delay, auto-close and idle status without a game status", () => {
  render(<CompanionTable />);
  const rows = screen.getAllByTestId("companion-row");
  expect(rows).toHaveLength(2);
  expect(rows[0].textContent).toContain("01");
  expect(rows[0].textContent).toContain("+5s");
  expect(rows[0].textContent).toContain("AC");
  expect(rows[1].textContent).toContain("·");
  expect(rows[1].style.opacity).toBe("0.4");
  expect(screen.getAllByText("IDLE")).toHaveLength(2);
  expect(screen.getAllByLabelText("Launch companion")).toHaveLength(2);
});

test.each([
  ["running", "RUN", "Stop companion", "kill_companion_cmd"],
  ["error", "ERR", "Launch companion", "launch_companion_cmd"],
  ["starting", "IDLE", "Launch companion", "launch_companion_cmd"],
])("status %s shows %s and a click sends %s", async (value, label, aria, command) => {
  mainStore.setState({
    statuses: { 1: { game_id: 1, running: true, session_start: 0, companion_statuses: [{ companion_id: 100, pid: 7, status: value }] } },
  });
  fakeBridge.on(command, command === "kill_companion_cmd" ? true : { companion_id: 100, pid: 8, status: "running" });
  render(<CompanionTable />);
  const cell = screen.getAllByLabelText(aria)[0];
  expect(cell.textContent).toBe(label);
  fireEvent.click(cell);
  await flush();
  expect(fakeBridge.callsOf(command)).toEqual([{ companionId: 100 }]);
});

test.each([
  ["not_found", "File not found. Click to try again"],
  ["not_executable", "File is not executable. Click to try again"],
  ["no_wine", "No Wine to run it. Click to try again"],
  ["no_proton", "The Proton build of its prefix was not found. Click to try again"],
  ["refused", "Launch refused. Click to try again"],
  ["failed", "Could not start. Click to try again"],
  [null, "Could not start. Click to try again"],
  ["a reason of a later version", "Could not start. Click to try again"],
])("a hand launch failing with %j shows ERR in the row of a game not running, its tooltip %j", async (reason, title) => {
  // The program keeps a hand launch under its game and sends that status
  // (a "status-update") before it answers.
  const launching = (answer: CompanionStatus) => () => {
    mainStore.getState().updateStatus({ game_id: 1, running: false, session_start: null, companion_statuses: [answer] });
    return answer;
  };
  fakeBridge.on("launch_companion_cmd", launching({ companion_id: 100, pid: null, status: "error", error: reason }));
  render(<CompanionTable />);
  fireEvent.click(screen.getAllByLabelText("Launch")[0]);
  await flush();
  const cell = screen.getAllByLabelText("Launch companion")[0];
  expect(cell.textContent).toBe("ERR");
  expect(cell.title).toBe(title);
  // A click tries again; a start shows RUN and the stop tooltip.
  fakeBridge.on("launch_companion_cmd", launching({ companion_id: 100, pid: 8, status: "running", error: null }));
  fireEvent.click(cell);
  await flush();
  expect(fakeBridge.callsOf("launch_companion_cmd")).toEqual([{ companionId: 100 }, { companionId: 100 }]);
  const running = screen.getByLabelText("Stop companion");
  expect(running.textContent).toBe("RUN");
  expect(running.title).toBe("Click to stop");
});

test("remove sends the link id at once", async () => {
  fakeBridge.on("remove_game_companion", null);
  render(<CompanionTable />);
  fireEvent.click(screen.getAllByLabelText("Remove from game")[1]);
  await flush();
  expect(fakeBridge.callsOf("remove_game_companion")).toEqual([{ id: 11 }]);
  expect(screen.getAllByTestId("companion-row")).toHaveLength(1);
});

/** Leaving a field as a browser does: focusout, then blur. */
function leave(field: HTMLElement) {
  fireEvent.focusOut(field);
  fireEvent.blur(field);
}

function openDelay(row = 0) {
  fireEvent.click(screen.getAllByTitle("Launch delay (seconds)")[row]);
  return screen.getByRole("spinbutton", { name: "Launch delay (seconds)" }) as HTMLInputElement;
}

test.each([
  ["12", 12],
  ["", 0],
  ["abc", 0],
  ["-3", 0],
  ["7.9", 7],
])("delay %j commits %d once on Enter and the blur after it", async (text, sent) => {
  render(<CompanionTable />);
  const field = openDelay();
  expect(document.activeElement).toBe(field);
  fireEvent.input(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: "Enter" });
  leave(field);
  await flush();
  expect(fakeBridge.callsOf("update_game_companion")).toEqual([
    { gc: { id: 10, launch_delay: sent, auto_close: true, enabled: true, sort_order: 0 } },
  ]);
});

test.each(["Enter", "Escape"])("after %s the focus stays on the row's delay; leaving the field leaves it", async (key) => {
  render(<CompanionTable />);
  let field = openDelay(1);
  fireEvent.input(field, { target: { value: "30" } });
  fireEvent.keyDown(field, { key });
  await flush();
  const delay = () => screen.getAllByTitle("Launch delay (seconds)")[1];
  expect(document.activeElement).toBe(delay());
  field = openDelay(1);
  leave(field);
  await flush();
  expect(document.activeElement).not.toBe(delay());
});

test("an unchanged delay sends nothing; blur alone commits", async () => {
  render(<CompanionTable />);
  let field = openDelay();
  fireEvent.input(field, { target: { value: "05" } });
  leave(field);
  await flush();
  expect(fakeBridge.callsOf("update_game_companion")).toEqual([]);
  field = openDelay();
  fireEvent.input(field, { target: { value: "9" } });
  leave(field);
  await flush();
  expect(fakeBridge.callsOf("update_game_companion")).toHaveLength(1);
  expect(screen.getAllByTestId("companion-row")[0].textContent).toContain("+9s");
});

test("an open delay field keeps its text through store changes", async () => {
  render(<CompanionTable />);
  const field = openDelay();
  fireEvent.input(field, { target: { value: "42" } });
  act(() => {
    mainStore.getState().updateStatus({ game_id: 1, running: false, session_start: null, companion_statuses: [] });
  });
  expect((screen.getByRole("spinbutton") as HTMLInputElement).value).toBe("42");
});

test("Escape in the delay field cancels that edit only; the editor panel beside it stays", async () => {
  const onClose = vi.fn();
  render(
    <div>
      <CompanionTable />
      <GameEditor game={makeGame(1)} onClose={onClose} />
    </div>,
  );
  const field = openDelay();
  fireEvent.input(field, { target: { value: "30" } });
  fireEvent.keyDown(field, { key: "Escape" });
  leave(field);
  await flush();
  expect(fakeBridge.callsOf("update_game_companion")).toEqual([]);
  expect(screen.queryByRole("spinbutton")).toBeNull();
  expect(onClose).not.toHaveBeenCalled();
  // Escape anywhere else still closes the panel.
  fireEvent.keyDown(document.body, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(1);
});

test.each([
  ["third onto first", 12, 10, [12, 10, 11, 13]],
  ["first onto last", 10, 13, [11, 12, 13, 10]],
  ["onto itself", 11, 11, null],
  ["onto nothing", 11, null, null],
])("dropping %s", (_name, active, over, ids) => {
  const links = [10, 11, 12, 13].map((id) => makeLink(id, 1, makeCompanion(id + 90)));
  expect(reorderedIds(links, active, over)).toEqual(ids);
});

// The rows where a browser lays them out (jsdom lays out nothing): 36 px each,
// one under the other, so the keyboard finds the row above and below.
function layRowsOut() {
  return vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const row = this.closest<HTMLElement>("[data-testid=companion-row]");
    const index = row ? screen.getAllByTestId("companion-row").indexOf(row) : -1;
    const top = Math.max(index, 0) * 36;
    return { x: 0, y: top, left: 0, top, right: 600, bottom: top + 36, width: 600, height: 36, toJSON: () => ({}) } as DOMRect;
  });
}

test.each([
  ["Space, down, Space moves the first row below the second", ["Space", "ArrowDown", "Space"], 0, [11, 10, 12]],
  ["Enter, down twice, Enter moves it to the end", ["Enter", "ArrowDown", "ArrowDown", "Enter"], 0, [11, 12, 10]],
  ["Space, up, Space moves the last row above the one before", ["Space", "ArrowUp", "Space"], 2, [10, 12, 11]],
  ["Escape puts it back", ["Space", "ArrowDown", "Escape"], 0, null],
])("the handle from the keyboard: %s, stored as a drop is", async (_name, keys, row, ids) => {
  mainStore.setState({ gameCompanions: { 1: [10, 11, 12].map((id) => makeLink(id, 1, makeCompanion(id + 90))) } });
  fakeBridge.on("reorder_game_companions", true);
  const rects = layRowsOut();
  render(<CompanionTable />);
  const handle = screen.getAllByLabelText("Drag to reorder")[row];
  handle.focus();
  for (const code of keys) {
    // The sensor listens on the document from the turn after the pick-up.
    fireEvent.keyDown(document.activeElement ?? handle, { code, key: code === "Space" ? " " : code });
    await flush();
  }
  rects.mockRestore();
  expect(fakeBridge.callsOf("reorder_game_companions")).toEqual(ids ? [{ gameId: 1, ids }] : []);
  if (ids) expect(mainStore.getState().gameCompanions[1].map((l) => [l.id, l.sort_order])).toEqual(ids.map((id, i) => [id, i]));
});
