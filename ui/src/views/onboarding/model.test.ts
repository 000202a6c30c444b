import { beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

import type { DetectedCompanion, DetectedGame } from "../../api";
import { fakeBridge } from "../../test/fakeBridge";
import {
  applySetup,
  canAdvance,
  emptyMemo,
  manualCompanion,
  manualGame,
  manualKey,
  mergeScannedCompanions,
  mergeScannedGames,
  namesFromPath,
  syncMapping,
  toggleWire,
  wireAll,
  wiredCompanions,
  wireNone,
  fitsGame,
  prefixLabel,
  type Mapping,
  type WizardCompanion,
  type WizardGame,
} from "./model";

const detected = (preset_id: string | null, exe_path: string, name = "Game"): DetectedGame => ({
  preset_id,
  name,
  exe_name: "game.exe",
  exe_path,
  icon: "🏁",
  color: "#112233",
  steam_app_id: null,
});
const custom = (exePath: string | null, selected = true, key = `g_c_${exePath}`): WizardGame => ({
  key,
  presetId: null,
  name: "Mine",
  exeName: "mine.exe",
  exePath,
  icon: "🎮",
  color: "#F97316",
  steamAppId: null,
  selected,
  origin: "custom",
});
const comp = (key: string, selected = true, delay = 0, autoClose = true): WizardCompanion => ({
  key,
  presetId: null,
  name: key.toUpperCase(),
  exePath: `/opt/${key}`,
  icon: "📦",
  args: "",
  workingDir: "",
  recommendedDelay: delay,
  recommendedAutoClose: autoClose,
  prefixAppId: null,
  prefixGame: null,
  selected,
  origin: "custom",
});
const game = (key: string, selected = true): WizardGame => ({ ...custom(`/g/${key}`, selected), key, name: key });
// A Steam game, and a companion inside the Proton prefix of a Steam app.
const steamGame = (key: string, appId: string): WizardGame => ({ ...game(key), steamAppId: appId });
const inPrefix = (key: string, appId: string, gameName: string | null = null): WizardCompanion => ({
  ...comp(key),
  prefixAppId: appId,
  prefixGame: gameName,
});

describe("rescan", () => {
  test.each<[string, DetectedGame[], WizardGame[], string[], boolean[]]>([
    ["first scan", [detected("acc", "/a/acc.exe"), detected(null, "/b/x.exe")], [], ["g_d_acc_/a/acc.exe", "g_d_1_/b/x.exe"], [true, true]],
    [
      "detected re-selected, manual kept after them with their selection",
      [detected("acc", "/a/acc.exe")],
      [{ ...mergeScannedGames([detected("acc", "/a/acc.exe")], [])[0], selected: false }, custom("/m/one.exe", false), custom(null, true)],
      ["g_d_acc_/a/acc.exe", "g_c_/m/one.exe", "g_c_null"],
      [true, false, true],
    ],
    ["manual with a detected path is dropped", [detected("acc", "/a/acc.exe")], [custom("/a/acc.exe")], ["g_d_acc_/a/acc.exe"], [true]],
    ["a path differing in case stays", [detected("acc", "/a/acc.exe")], [custom("/a/ACC.exe")], ["g_d_acc_/a/acc.exe", "g_c_/a/ACC.exe"], [true, true]],
    ["earlier detected entries are discarded", [], [mergeScannedGames([detected("acc", "/a/acc.exe")], [])[0]], [], []],
    [
      "colliding keys are made unique",
      [detected("acc", "/a/acc.exe"), detected("acc", "/a/acc.exe"), detected("0", "/p"), detected(null, "/p")],
      [],
      ["g_d_acc_/a/acc.exe", "g_d_acc_/a/acc.exe~2", "g_d_0_/p", "g_d_3_/p"],
      [true, true, true, true],
    ],
  ])("%s", (_name, found, current, keys, selected) => {
    const merged = mergeScannedGames(found, current);
    expect(merged.map((g) => g.key)).toEqual(keys);
    expect(merged.map((g) => g.selected)).toEqual(selected);
  });

  test("detected games take the answer's fields; an empty path becomes null", () => {
    const [g] = mergeScannedGames([{ ...detected("lmu", ""), name: "Le Mans" }], []);
    expect(g).toEqual({
      key: "g_d_lmu_",
      presetId: "lmu",
      name: "Le Mans",
      exeName: "game.exe",
      exePath: null,
      icon: "🏁",
      color: "#112233",
      steamAppId: null,
      selected: true,
      origin: "detected",
    });
    expect(mergeScannedGames([{ ...detected("acc", "/a/acc.exe"), steam_app_id: "805550" }], [])[0].steamAppId).toBe("805550");
  });

  test("companions follow the same rule and take the preset's recommendations", () => {
    const found: DetectedCompanion[] = [
      { preset_id: "simhub", name: "SimHub", exe_path: "/s/SimHub.exe", icon: "📊", recommended_delay: 5, recommended_auto_close: false, prefix_app_id: null, prefix_game: null },
      { preset_id: "simhub", name: "SimHub", exe_path: "/p/SimHub.exe", icon: "📊", recommended_delay: 5, recommended_auto_close: false, prefix_app_id: "1066890", prefix_game: "Automobilista 2" },
    ];
    const merged = mergeScannedCompanions(found, [comp("x"), { ...comp("y"), exePath: "/s/SimHub.exe" }]);
    expect(merged.map((c) => c.key)).toEqual(["c_d_simhub_/s/SimHub.exe", "c_d_simhub_/p/SimHub.exe", "x"]);
    expect(merged[0]).toMatchObject({ recommendedDelay: 5, recommendedAutoClose: false, args: "", workingDir: "", selected: true, prefixAppId: null });
    expect(merged[1]).toMatchObject({ prefixAppId: "1066890", prefixGame: "Automobilista 2" });
  });
});

describe("manual entries", () => {
  test("keys made in the same millisecond never collide", () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    const a = manualKey("g_c_");
    const b = manualKey("g_c_");
    const c = manualKey("g_c_", [`g_c_1700000000000_2`]);
    expect(a).toBe("g_c_1700000000000");
    expect(new Set([a, b, c]).size).toBe(3);
    vi.restoreAllMocks();
  });

  test("a manual game is orange and selected; a manual companion has no delay and closes with the game", () => {
    expect(manualGame({ name: "G", exeName: "g.exe", exePath: null, icon: "🎮" }, [])).toMatchObject({
      color: "#F97316", selected: true, origin: "custom", presetId: null, exePath: null,
    });
    expect(manualCompanion({ name: "C", exePath: "/c", icon: "📦" }, [])).toMatchObject({
      recommendedDelay: 0, recommendedAutoClose: true, args: "", workingDir: "", selected: true, origin: "custom",
    });
  });

  test.each([
    ["/games/Foo.EXE", "Foo.EXE", "Foo"],
    ["C:\\Games\\rFactor2\\rFactor2.exe", "rFactor2.exe", "rFactor2"],
    ["/usr/bin/simhub", "simhub", "simhub"],
    ["/x/a.exe.exe", "a.exe.exe", "a.exe"],
  ])("names from %s", (path, fileName, displayName) => {
    expect(namesFromPath(path)).toEqual({ fileName, displayName });
  });
});

describe("mapping", () => {
  const keysOf = (m: Mapping) => [...m].map(([g, set]) => [g, [...set]]);

  test("first visit wires every selected companion to every selected game", () => {
    const m = syncMapping(new Map(), [game("A"), game("B", false), game("C")], [comp("x"), comp("y", false), comp("z")]);
    expect(keysOf(m)).toEqual([["A", ["x", "z"]], ["C", ["x", "z"]]]);
  });

  test("existing choices stay, new games get all, unselected games lose their entry", () => {
    let m: Mapping = new Map([["A", ["x"]], ["B", ["x", "y"]]]);
    m = syncMapping(m, [game("A"), game("B", false), game("C")], [comp("x"), comp("y")]);
    expect(keysOf(m)).toEqual([["A", ["x"]], ["C", ["x", "y"]]]);
    expect(syncMapping(m, [game("A"), game("B", false), game("C")], [comp("x"), comp("y")])).toBe(m);
  });

  test("a companion switched off and on again comes last", () => {
    let m: Mapping = new Map([["A", ["x", "y", "z"]]]);
    m = toggleWire(toggleWire(m, "A", "x"), "A", "x");
    expect(m.get("A")).toEqual(["y", "z", "x"]);
  });

  test("deselected companions count for nothing and come back with their state", () => {
    const m: Mapping = new Map([["A", ["x", "y"]]]);
    expect(wiredCompanions(m, game("A"), [comp("x"), comp("y", false), comp("z")]).map((c) => c.key)).toEqual(["x"]);
    expect(wiredCompanions(m, game("A"), [comp("x"), comp("y"), comp("z")]).map((c) => c.key)).toEqual(["x", "y"]);
  });

  test("All and None replace the set", () => {
    const m: Mapping = new Map([["A", ["z"]]]);
    expect(wireAll(m, game("A"), [comp("x"), comp("y", false), comp("z")]).get("A")).toEqual(["x", "z"]);
    expect(wireNone(m, "A").get("A")).toEqual([]);
    expect(toggleWire(new Map(), "B", "x").get("B")).toEqual(["x"]);
  });

  describe("a companion of a game's Proton prefix goes with that game alone", () => {
    // AMS2 (1066890) and ACC (805550) from Steam, iRacing outside Steam;
    // Crew Chief in the default prefix, in AMS2's prefix and in ACC's.
    const games = [steamGame("ams2", "1066890"), steamGame("acc", "805550"), game("iracing")];
    const companions = [comp("cc"), inPrefix("cc_ams2", "1066890", "Automobilista 2"), inPrefix("cc_acc", "805550")];

    test.each<[string, string, string[]]>([
      ["AMS2", "ams2", ["cc", "cc_ams2"]],
      ["ACC", "acc", ["cc", "cc_acc"]],
      ["a game outside Steam", "iracing", ["cc"]],
    ])("%s is wired to the companions it can start", (_name, key, wired) => {
      const m = syncMapping(new Map(), games, companions);
      expect(m.get(key)).toEqual(wired);
      const g = games.find((x) => x.key === key)!;
      expect(wireAll(wireNone(m, key), g, companions).get(key)).toEqual(wired);
      expect(wiredCompanions(new Map([[key, companions.map((c) => c.key)]]), g, companions).map((c) => c.key)).toEqual(wired);
    });

    test("the prefix is named by its game", () => {
      expect(companions.map(prefixLabel)).toEqual([null, "Automobilista 2's Proton prefix", "the Proton prefix of Steam app 805550"]);
    });

    test("an entry kept by an older page, without app ids, goes with every game", () => {
      const { prefixAppId: _a, prefixGame: _b, ...old } = comp("old");
      expect(fitsGame(steamGame("ams2", "1066890"), old as WizardCompanion)).toBe(true);
    });
  });

  test.each<[string, Parameters<typeof canAdvance>, boolean]>([
    ["games: none selected", ["games", [game("A", false)], [], new Map()], false],
    ["games: one selected", ["games", [game("A")], [], new Map()], true],
    ["companions: none selected", ["companions", [game("A")], [comp("x", false)], new Map()], false],
    ["companions: one selected", ["companions", [], [comp("x")], new Map()], true],
    ["mapping: every switch off", ["mapping", [game("A")], [comp("x")], new Map([["A", []]])], false],
    ["mapping: only a deselected companion wired", ["mapping", [game("A")], [comp("x", false)], new Map([["A", ["x"]]])], false],
    ["mapping: one pair", ["mapping", [game("A")], [comp("x")], new Map([["A", ["x"]]])], true],
    ["applying", ["applying", [game("A")], [comp("x")], new Map([["A", ["x"]]])], false],
  ])("can advance, %s", (_name, args, expected) => {
    expect(canAdvance(...args)).toBe(expected);
  });
});

describe("applySetup", () => {
  let nextId = 100;
  beforeEach(() => {
    fakeBridge.reset();
    nextId = 100;
    fakeBridge.on("add_game", ({ game }: Record<string, unknown>) => ({ ...(game as object), id: nextId++ }));
    fakeBridge.on("add_companion", ({ companion }: Record<string, unknown>) => ({ ...(companion as object), id: nextId++ }));
    fakeBridge.on("add_game_companion", ({ gc }: Record<string, unknown>) => ({ ...(gc as object), id: nextId++ }));
    fakeBridge.on("update_setting", null);
    fakeBridge.on("get_games", []);
    fakeBridge.on("get_companions", []);
  });

  const names = () => fakeBridge.calls.map((c) => c.name);

  test("stores games, companions, then links in mapping order, then the setting", async () => {
    const games = [{ ...game("A"), exePath: null }, game("B"), game("skip", false)];
    const companions = [comp("x", true, 5, false), comp("y"), comp("off", false)];
    const mapping: Mapping = new Map([["B", ["y", "x"]], ["A", ["x", "off", "y"]]]);
    const loaded = vi.fn(async () => {});
    await applySetup(games, companions, mapping, emptyMemo(), loaded);
    expect(names()).toEqual([
      "add_game", "add_game", "add_companion", "add_companion",
      "add_game_companion", "add_game_companion", "add_game_companion", "add_game_companion", "update_setting",
    ]);
    expect(fakeBridge.callsOf("add_game")).toEqual([
      { game: { name: "A", exe_name: "mine.exe", icon: "🎮", color: "#F97316" } },
      { game: { name: "B", exe_name: "mine.exe", exe_path: "/g/B", icon: "🎮", color: "#F97316" } },
    ]);
    expect(Object.keys(fakeBridge.callsOf("add_game")[1].game as object)).toEqual(["name", "exe_name", "exe_path", "icon", "color"]);
    expect(fakeBridge.callsOf("add_companion")[0]).toEqual({
      companion: { name: "X", exe_path: "/opt/x", icon: "📦", args: "", working_dir: "" },
    });
    // A=100, B=101, x=102, y=103
    expect(fakeBridge.callsOf("add_game_companion").map((a) => a.gc)).toEqual([
      { game_id: 101, companion_id: 103, launch_delay: 0, auto_close: true, enabled: true },
      { game_id: 101, companion_id: 102, launch_delay: 5, auto_close: false, enabled: true },
      { game_id: 100, companion_id: 102, launch_delay: 5, auto_close: false, enabled: true },
      { game_id: 100, companion_id: 103, launch_delay: 0, auto_close: true, enabled: true },
    ]);
    expect(fakeBridge.callsOf("update_setting")).toEqual([{ key: "onboarding_completed", value: "true" }]);
    expect(loaded).toHaveBeenCalledTimes(1);
  });

  test("a retry after a failure creates only what is still missing", async () => {
    const games = [game("A"), game("B")];
    const companions = [comp("x"), comp("y")];
    const mapping: Mapping = new Map([["A", ["x", "y"]], ["B", ["x", "y"]]]);
    const memo = emptyMemo();
    let companionCalls = 0;
    fakeBridge.on("add_companion", ({ companion }: Record<string, unknown>) => {
      if (++companionCalls === 2) return Promise.reject("UNIQUE constraint failed");
      return { ...(companion as object), id: nextId++ };
    });
    await expect(applySetup(games, companions, mapping, memo, async () => {})).rejects.toBe("UNIQUE constraint failed");
    expect(names()).toEqual(["add_game", "add_game", "add_companion", "add_companion"]);

    fakeBridge.calls.length = 0;
    let loads = 0;
    const failingLoad = async () => {
      if (++loads === 1) throw "poisoned lock: another task failed inside";
    };
    await expect(applySetup(games, companions, mapping, memo, failingLoad)).rejects.toBe(
      "poisoned lock: another task failed inside",
    );
    expect(names()).toEqual([
      "add_companion", "add_game_companion", "add_game_companion", "add_game_companion", "add_game_companion", "update_setting",
    ]);

    fakeBridge.calls.length = 0;
    await applySetup(games, companions, mapping, memo, failingLoad);
    expect(names()).toEqual([]);
    expect(loads).toBe(2);
  });

  test("a link between a game and another game's prefix companion is never stored", async () => {
    const games = [steamGame("ams2", "1066890"), steamGame("acc", "805550")];
    const companions = [inPrefix("cc_ams2", "1066890"), inPrefix("cc_acc", "805550")];
    // As a page before this rule would have kept it: everything wired to everything.
    const mapping: Mapping = new Map([["ams2", ["cc_ams2", "cc_acc"]], ["acc", ["cc_ams2", "cc_acc"]]]);
    await applySetup(games, companions, mapping, emptyMemo(), async () => {});
    // ams2=100, acc=101, cc_ams2=102, cc_acc=103
    expect(fakeBridge.callsOf("add_game_companion").map((a) => a.gc)).toMatchObject([
      { game_id: 100, companion_id: 102 },
      { game_id: 101, companion_id: 103 },
    ]);
  });

  test("a retry does not link a companion deselected since the failed attempt", async () => {
    const memo = emptyMemo();
    fakeBridge.fail("add_game_companion", "boom");
    const mapping: Mapping = new Map([["A", ["x", "y"]]]);
    await expect(applySetup([game("A")], [comp("x"), comp("y")], mapping, memo, async () => {})).rejects.toBe("boom");
    fakeBridge.calls.length = 0;
    fakeBridge.on("add_game_companion", { id: 1 });
    await applySetup([game("A")], [comp("x"), comp("y", false)], mapping, memo, async () => {});
    expect(fakeBridge.callsOf("add_game_companion").map((a) => (a.gc as { companion_id: number }).companion_id)).toEqual([
      memo.companions.get("x"),
    ]);
  });
});
