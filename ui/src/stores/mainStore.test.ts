vi.mock("../shell/bridge", () => import("../test/fakeBridge"));
import { api } from "../api";
import { mainStore } from "./mainStore";
import { fakeBridge } from "../test/fakeBridge";
import { makeCompanion, makeGame, makeLink, makeStatus, running } from "../test/fixtures";
import { flush } from "../test/flush";

const store = mainStore;

beforeEach(() => {
  fakeBridge.reset();
  store.setState(store.getInitialState(), true);
});

const c1 = makeCompanion(1);
const c2 = makeCompanion(2);

describe("loading and selection", () => {
  test("loadGames replaces the games and then loads the companions without waiting", async () => {
    const companions = fakeBridge.defer("get_companions");
    fakeBridge.on("get_games", [makeGame(2), makeGame(1)]);
    store.setState({ games: [makeGame(9)] });
    await store.getState().loadGames();
    expect(store.getState().games.map((g) => g.id)).toEqual([2, 1]);
    expect(store.getState().companions).toEqual([]);
    companions.resolve([c1]);
    await flush();
    expect(store.getState().companions).toEqual([c1]);
  });

  test("loadGames succeeds although the companion load fails", async () => {
    fakeBridge.on("get_games", [makeGame(1)]);
    fakeBridge.fail("get_companions", "db gone");
    await expect(store.getState().loadGames()).resolves.toBeUndefined();
    await flush();
    expect(store.getState().companions).toEqual([]);
  });

  test("selectGame clears the companion and (re)loads the game's links every time", async () => {
    fakeBridge.on("get_game_companions", [makeLink(5, 3, c1)]);
    store.setState({ selectedCompanionId: 4 });
    store.getState().selectGame(3);
    expect(store.getState()).toMatchObject({ selectedGameId: 3, selectedCompanionId: null });
    await flush();
    store.getState().selectGame(3);
    await flush();
    expect(fakeBridge.callsOf("get_game_companions")).toEqual([{ gameId: 3 }, { gameId: 3 }]);
    expect(store.getState().gameCompanions[3].map((l) => l.id)).toEqual([5]);
  });

  test("selectCompanion(-1) leaves no game and no real companion selected", () => {
    store.setState({ selectedGameId: 1 });
    store.getState().selectCompanion(-1);
    expect(store.getState()).toMatchObject({ selectedGameId: null, selectedCompanionId: -1 });
  });
});

describe("deleting a game", () => {
  beforeEach(() => {
    fakeBridge.on("delete_game", null);
    fakeBridge.on("get_game_companions", (args: Record<string, unknown>) => [makeLink(70 + Number(args.gameId), Number(args.gameId), c1)]);
    store.setState({
      games: [makeGame(3), makeGame(1), makeGame(2)],
      gameCompanions: { 1: [], 3: [makeLink(9, 3, c1)] },
      statuses: { 1: makeStatus(1), 3: makeStatus(3) },
    });
  });

  test.each([
    ["the selected first game", 3, 3, 1, [{ gameId: 1 }]],
    ["the selected middle game", 1, 1, 3, [{ gameId: 3 }]],
    ["another game", 1, 3, 1, []],
  ])("deleting %s", async (_case, selected, deleted, expected, loads) => {
    store.setState({ selectedGameId: selected });
    await store.getState().deleteGame(deleted);
    await flush();
    expect(fakeBridge.callsOf("get_game_companions")).toEqual(loads);
    const s = store.getState();
    expect(s.games.map((g) => g.id)).not.toContain(deleted);
    expect(s.gameCompanions[deleted]).toBeUndefined();
    expect(s.statuses[deleted]).toBeUndefined();
    expect(s.selectedGameId).toBe(expected);
  });

  test("the game that takes over the selection gets its links loaded", async () => {
    store.setState({ selectedGameId: 3 });
    await store.getState().deleteGame(3);
    await flush();
    expect(fakeBridge.callsOf("get_game_companions")).toEqual([{ gameId: 1 }]);
    expect(store.getState().gameCompanions[1].map((l) => l.id)).toEqual([71]);
  });

  test("deleting the last game leaves no selection and loads nothing", async () => {
    store.setState({ games: [makeGame(3)], selectedGameId: 3 });
    await store.getState().deleteGame(3);
    await flush();
    expect(store.getState().selectedGameId).toBeNull();
    expect(fakeBridge.callsOf("get_game_companions")).toEqual([]);
  });

  test("a status the program still holds comes back with the next poll", async () => {
    await store.getState().deleteGame(3);
    store.getState().updateStatus(makeStatus(3, [], { running: false }));
    expect(store.getState().statuses[3]).toBeDefined();
  });
});

describe("companions and links", () => {
  test("updateCompanion replaces the record and the nested companion of every link in every game", async () => {
    const renamed = { ...c1, name: "Renamed", icon: "🏁" };
    fakeBridge.on("update_companion", renamed);
    const untouched = [makeLink(3, 2, c2)];
    store.setState({
      companions: [c1, c2],
      gameCompanions: { 1: [makeLink(1, 1, c1)], 2: untouched, 5: [makeLink(2, 5, c1), makeLink(4, 5, c2)] },
    });
    await store.getState().updateCompanion(renamed);
    const s = store.getState();
    expect(s.companions[0]).toEqual(renamed);
    expect(s.gameCompanions[1][0].companion).toEqual(renamed);
    expect(s.gameCompanions[5].map((l) => l.companion.name)).toEqual(["Renamed", "Companion 2"]);
    expect(s.gameCompanions[2]).toBe(untouched);
  });

  test("deleteCompanion drops the record, its links everywhere and its selection, statuses untouched", async () => {
    fakeBridge.on("delete_companion", null);
    const statuses = { 1: makeStatus(1, [running(1, 10)]) };
    store.setState({
      companions: [c1, c2],
      selectedCompanionId: 1,
      gameCompanions: { 1: [makeLink(1, 1, c1), makeLink(2, 1, c2)], 2: [makeLink(3, 2, c1)] },
      statuses,
    });
    await store.getState().deleteCompanion(1);
    const s = store.getState();
    expect(s.companions).toEqual([c2]);
    expect(s.gameCompanions[1].map((l) => l.id)).toEqual([2]);
    expect(s.gameCompanions[2]).toEqual([]);
    expect(s.selectedCompanionId).toBeNull();
    expect(s.statuses).toBe(statuses);
  });

  test("addGameCompanion to a never-loaded game creates its list with the one link", async () => {
    const link = makeLink(8, 4, c1);
    fakeBridge.on("add_game_companion", link);
    await store.getState().addGameCompanion({ game_id: 4, companion_id: 1 });
    expect(store.getState().gameCompanions[4]).toEqual([link]);
  });

  test("updateGameCompanion replaces the link in the first list holding it, or changes nothing", async () => {
    const stored = makeLink(2, 1, c1, { launch_delay: 9 });
    fakeBridge.on("update_game_companion", stored);
    store.setState({ gameCompanions: { 1: [makeLink(2, 1, c1)] } });
    await store.getState().updateGameCompanion({ id: 2, launch_delay: 9, auto_close: true, enabled: true, sort_order: 0 });
    expect(store.getState().gameCompanions[1]).toEqual([stored]);

    const before = store.getState();
    await store.getState().updateGameCompanion({ id: 77, launch_delay: 1, auto_close: true, enabled: true, sort_order: 0 });
    expect(store.getState()).toBe(before);
  });

  test("removeGameCompanion for a never-loaded game leaves an empty list", async () => {
    fakeBridge.on("remove_game_companion", null);
    await store.getState().removeGameCompanion(5, 6);
    expect(store.getState().gameCompanions[6]).toEqual([]);
  });

  test("reorder rebuilds the list in the new order with fresh sort orders, skipping and dropping", async () => {
    fakeBridge.on("reorder_game_companions", null);
    store.setState({ gameCompanions: { 1: [makeLink(1, 1, c1), makeLink(2, 1, c2), makeLink(3, 1, c1)] } });
    await store.getState().reorderGameCompanions(1, [3, 99, 1]);
    expect(store.getState().gameCompanions[1].map((l) => [l.id, l.sort_order])).toEqual([[3, 0], [1, 1]]);
    expect(fakeBridge.callsOf("reorder_game_companions")).toEqual([{ gameId: 1, ids: [3, 99, 1] }]);
  });

  test("the list stays as it was until the program has stored the order", async () => {
    const answer = fakeBridge.defer("reorder_game_companions");
    const links = [makeLink(1, 1, c1), makeLink(2, 1, c2)];
    store.setState({ gameCompanions: { 1: links } });
    const done = store.getState().reorderGameCompanions(1, [2, 1]);
    expect(store.getState().gameCompanions[1]).toBe(links);
    answer.resolve(null);
    await done;
    expect(store.getState().gameCompanions[1].map((l) => l.id)).toEqual([2, 1]);
  });
});

describe("companion status of launch and kill", () => {
  // Companion 1 is listed by games 3 and 1.
  const seed = () =>
    store.setState({
      statuses: {
        3: makeStatus(3, [running(1, 30)]),
        1: makeStatus(1, [running(2, 20), running(1, 10)]),
      },
    });

  // One copy of a companion, whatever game started it: the program shows
  // it in every status listing it, and so does the page.
  test("launchCompanion replaces the entry in every held status listing the companion", async () => {
    seed();
    fakeBridge.on("launch_companion_cmd", { companion_id: 1, pid: 55, status: "running" });
    await store.getState().launchCompanion(1);
    const s = store.getState().statuses;
    expect(s[1].companion_statuses).toEqual([running(2, 20), running(1, 55)]);
    expect(s[3].companion_statuses).toEqual([running(1, 55)]);
  });

  test("killCompanion marks the companion idle in every held status listing it, whatever the answer", async () => {
    seed();
    fakeBridge.on("kill_companion_cmd", false);
    await store.getState().killCompanion(1);
    const s = store.getState().statuses;
    const idle = { companion_id: 1, pid: null, status: "idle", error: null };
    expect(s[1].companion_statuses).toEqual([running(2, 20), idle]);
    expect(s[3].companion_statuses).toEqual([idle]);
  });

  test("killCompanion for a companion no status lists changes no status but builds a new map", async () => {
    seed();
    fakeBridge.on("kill_companion_cmd", false);
    const before = store.getState().statuses;
    await store.getState().killCompanion(9);
    const after = store.getState().statuses;
    expect(after).not.toBe(before);
    expect(after).toEqual(before);
    expect(after[1]).toBe(before[1]);
  });

  test("an idle answer (the first link is disabled) started nothing and changes nothing", async () => {
    seed();
    fakeBridge.on("launch_companion_cmd", { companion_id: 1, pid: null, status: "idle" });
    const before = store.getState().statuses;
    await store.getState().launchCompanion(1);
    expect(store.getState().statuses).toBe(before);
  });

  // The program keeps what it starts by hand under the games linking it and
  // sends their statuses: the page places the answer on no game of its own
  // choosing, and after the page has rested (a fresh page, its first poll)
  // the launch still shows, on its game only.
  const failed = { companion_id: 9, pid: null, status: "error", error: "not_found" };
  test("a hand launch shows where the program keeps it, also after the page has rested", async () => {
    const c9 = makeCompanion(9);
    store.setState({
      games: [makeGame(2), makeGame(4)],
      selectedGameId: 2,
      gameCompanions: { 2: [makeLink(21, 2, makeCompanion(1))], 4: [makeLink(94, 4, c9)] },
      statuses: { 2: makeStatus(2, [running(1, 10)]) },
    });
    fakeBridge.on("launch_companion_cmd", running(9, 77));
    const before = store.getState().statuses;
    await store.getState().launchCompanion(9);
    expect(store.getState().statuses).toEqual(before);
    const kept = makeStatus(4, [running(9, 77)], { running: false, session_start: null });
    store.getState().updateStatus(kept);
    expect(store.getState().statuses).toEqual({ ...before, 4: kept });

    store.setState(store.getInitialState(), true);
    fakeBridge.on("get_status", [before[2], kept]);
    for (const status of await api.getStatus()) store.getState().updateStatus(status);
    expect(store.getState().statuses[4]).toEqual(kept);
    expect(store.getState().statuses[2].companion_statuses).toEqual([running(1, 10)]);
  });

  test("launchCompanion replaces a held listing of the companion, and a second answer replaces it again", async () => {
    store.setState({ statuses: { 1: makeStatus(1, [running(2, 20), failed]) } });
    fakeBridge.on("launch_companion_cmd", running(9, 77));
    await store.getState().launchCompanion(9);
    expect(store.getState().statuses[1].companion_statuses).toEqual([running(2, 20), running(9, 77)]);
    fakeBridge.on("launch_companion_cmd", failed);
    await store.getState().launchCompanion(9);
    expect(store.getState().statuses[1].companion_statuses).toEqual([running(2, 20), failed]);
  });

  test("a failed companion's reason goes when it is stopped", async () => {
    store.setState({ statuses: { 1: makeStatus(1, [failed]) } });
    fakeBridge.on("kill_companion_cmd", false);
    await store.getState().killCompanion(9);
    expect(store.getState().statuses[1].companion_statuses).toEqual([{ companion_id: 9, pid: null, status: "idle", error: null }]);
  });

  test("launchAll replaces the companion statuses of a held status, or makes a stopped one as the program does", async () => {
    const answer = [running(1, 5), { companion_id: 2, pid: null, status: "idle" }];
    fakeBridge.on("launch_all_companions", answer);
    store.setState({ statuses: { 1: makeStatus(1, [running(1, 4)], { session_start: 77 }) } });
    await store.getState().launchAll(1);
    expect(store.getState().statuses[1]).toEqual(makeStatus(1, answer, { session_start: 77 }));
    await store.getState().launchAll(2);
    expect(store.getState().statuses[2]).toEqual(makeStatus(2, answer, { running: false, session_start: null }));
  });
});

describe("live status writers", () => {
  test("handleGameStarted keeps held companions and takes the page's clock, or creates an empty status", () => {
    vi.spyOn(Date, "now").mockReturnValue(123456);
    store.setState({ statuses: { 1: makeStatus(1, [running(1, 10)], { running: false, session_start: null }) } });
    store.getState().handleGameStarted(1);
    store.getState().handleGameStarted(2);
    expect(store.getState().statuses).toEqual({
      1: makeStatus(1, [running(1, 10)], { running: true, session_start: 123456 }),
      2: makeStatus(2, [], { running: true, session_start: 123456 }),
    });
    vi.restoreAllMocks();
  });

  test("handleGameStopped idles every companion, or creates a stopped status", () => {
    store.setState({ statuses: { 1: makeStatus(1, [running(1, 10), { companion_id: 2, pid: null, status: "error", error: "no_wine" }]) } });
    store.getState().handleGameStopped(1);
    store.getState().handleGameStopped(4);
    expect(store.getState().statuses).toEqual({
      1: makeStatus(1, [{ companion_id: 1, pid: null, status: "idle", error: null }, { companion_id: 2, pid: null, status: "idle", error: null }], {
        running: false,
        session_start: null,
      }),
      4: makeStatus(4, [], { running: false, session_start: null }),
    });
  });

  test("updateStatus replaces the whole status and leaves the other games' records shared", () => {
    const other = makeStatus(2);
    store.setState({ statuses: { 1: makeStatus(1, [running(1, 10)]), 2: other } });
    const fresh = makeStatus(1, [], { session_start: 999 });
    store.getState().updateStatus(fresh);
    expect(store.getState().statuses[1]).toBe(fresh);
    expect(store.getState().statuses[2]).toBe(other);
  });

  test("updateStatus with an unchanged status leaves the store as it is, so no view renders again", () => {
    const held = makeStatus(1, [running(1, 10)], { session_start: 999 });
    store.setState({ statuses: { 1: held } });
    const before = store.getState();
    let notified = 0;
    const unsubscribe = store.subscribe(() => notified++);
    store.getState().updateStatus(structuredClone(held));
    expect(store.getState()).toBe(before);
    expect(notified).toBe(0);
    const changed = { ...structuredClone(held), session_start: 1000 };
    store.getState().updateStatus(changed);
    expect(store.getState().statuses[1]).toBe(changed);
    expect(notified).toBe(1);
    unsubscribe();
  });
});

describe("a failed command leaves the state as it was", () => {
  const calls: [string, string, () => Promise<void>][] = [
    ["loadGames", "get_games", () => store.getState().loadGames()],
    ["addGame", "add_game", () => store.getState().addGame({ name: "x", exe_name: "x" })],
    ["updateGame", "update_game", () => store.getState().updateGame(makeGame(1))],
    ["deleteGame", "delete_game", () => store.getState().deleteGame(1)],
    ["loadCompanions", "get_companions", () => store.getState().loadCompanions()],
    ["addCompanion", "add_companion", () => store.getState().addCompanion({ name: "x", exe_path: "x" })],
    ["updateCompanion", "update_companion", () => store.getState().updateCompanion(c1)],
    ["deleteCompanion", "delete_companion", () => store.getState().deleteCompanion(1)],
    ["loadGameCompanions", "get_game_companions", () => store.getState().loadGameCompanions(1)],
    ["addGameCompanion", "add_game_companion", () => store.getState().addGameCompanion({ game_id: 1, companion_id: 1 })],
    ["updateGameCompanion", "update_game_companion", () => store.getState().updateGameCompanion({ id: 1, launch_delay: 0, auto_close: true, enabled: true, sort_order: 0 })],
    ["removeGameCompanion", "remove_game_companion", () => store.getState().removeGameCompanion(1, 1)],
    ["reorderGameCompanions", "reorder_game_companions", () => store.getState().reorderGameCompanions(1, [1])],
    ["launchCompanion", "launch_companion_cmd", () => store.getState().launchCompanion(1)],
    ["killCompanion", "kill_companion_cmd", () => store.getState().killCompanion(1)],
    ["launchAll", "launch_all_companions", () => store.getState().launchAll(1)],
  ];

  test.each(calls)("%s", async (_name, command, call) => {
    store.setState({
      games: [makeGame(1)],
      companions: [c1],
      selectedGameId: 1,
      gameCompanions: { 1: [makeLink(1, 1, c1)] },
      statuses: { 1: makeStatus(1, [running(1, 10)]) },
    });
    const before = store.getState();
    fakeBridge.fail(command, "Updated game not found");
    await expect(call()).rejects.toBe("Updated game not found");
    await flush();
    expect(store.getState()).toBe(before);
  });
});
