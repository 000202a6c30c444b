vi.mock("./shell/bridge", () => import("./test/fakeBridge"));
import { api, errorText } from "./api";
import { fakeBridge } from "./test/fakeBridge";

beforeEach(() => fakeBridge.reset());

const game = { id: 1, name: "G", exe_name: "g.exe", exe_path: null, icon: "🎮", color: "#000000",
  detect_method: "process", poll_interval: 3, auto_launch: true, quick_launch: false, sort_order: 0 };
const companion = { id: 2, name: "C", exe_path: "/c", icon: "📦", args: "", working_dir: "" };
const update = { id: 3, launch_delay: 5, auto_close: false, enabled: true, sort_order: 1 };

const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["getGames", () => api.getGames(), "get_games", {}],
  ["addGame", () => api.addGame({ name: "G", exe_name: "g.exe" }), "add_game", { game: { name: "G", exe_name: "g.exe" } }],
  ["updateGame", () => api.updateGame(game), "update_game", { game }],
  ["deleteGame", () => api.deleteGame(4), "delete_game", { id: 4 }],
  ["getCompanions", () => api.getCompanions(), "get_companions", {}],
  ["addCompanion", () => api.addCompanion({ name: "C", exe_path: "/c" }), "add_companion", { companion: { name: "C", exe_path: "/c" } }],
  ["updateCompanion", () => api.updateCompanion(companion), "update_companion", { companion }],
  ["deleteCompanion", () => api.deleteCompanion(2), "delete_companion", { id: 2 }],
  ["getGameCompanions", () => api.getGameCompanions(7), "get_game_companions", { gameId: 7 }],
  ["addGameCompanion", () => api.addGameCompanion({ game_id: 1, companion_id: 2 }), "add_game_companion", { gc: { game_id: 1, companion_id: 2 } }],
  ["updateGameCompanion", () => api.updateGameCompanion(update), "update_game_companion", { gc: update }],
  ["removeGameCompanion", () => api.removeGameCompanion(9), "remove_game_companion", { id: 9 }],
  ["reorderGameCompanions", () => api.reorderGameCompanions(1, [3, 2]), "reorder_game_companions", { gameId: 1, ids: [3, 2] }],
  ["getStatus", () => api.getStatus(), "get_status", {}],
  ["launchCompanion", () => api.launchCompanion(2), "launch_companion_cmd", { companionId: 2 }],
  ["killCompanion", () => api.killCompanion(2), "kill_companion_cmd", { companionId: 2 }],
  ["launchAllCompanions", () => api.launchAllCompanions(1), "launch_all_companions", { gameId: 1 }],
  ["getSessions", () => api.getSessions(1, 50), "get_sessions", { gameId: 1, limit: 50 }],
  ["getStats", () => api.getStats(1), "get_stats", { gameId: 1 }],
  ["getWeeklyChart", () => api.getWeeklyChart(1), "get_weekly_chart", { gameId: 1 }],
  ["getWeeklyChart(all)", () => api.getWeeklyChart(null), "get_weekly_chart", { gameId: null }],
  ["getSettings", () => api.getSettings(), "get_settings", {}],
  ["updateSetting", () => api.updateSetting("theme", "light"), "update_setting", { key: "theme", value: "light" }],
  ["scanInstalledGames", () => api.scanInstalledGames(), "scan_installed_games", {}],
  ["scanInstalledCompanions", () => api.scanInstalledCompanions(), "scan_installed_companions", {}],
  ["extractIcon", () => api.extractIcon("/x/y"), "extract_icon", { exePath: "/x/y" }],
  ["programExists", () => api.programExists("/x/y"), "program_exists", { exePath: "/x/y" }],
  ["getAppInfo", () => api.getAppInfo(), "get_app_info", {}],
];

test.each(cases)("%s sends its command with exactly its keys", async (_m, call, command, args) => {
  fakeBridge.on(command, "answer");
  await expect(call()).resolves.toBe("answer");
  expect(fakeBridge.calls).toEqual([{ name: command, args }]);
});

test("every command method is covered, and the never-sent commands have none", () => {
  const methods = Object.keys(api).filter((k) => k !== "browseExe");
  expect(methods).toHaveLength(27);
  const covered = new Set(cases.map(([m]) => m.replace(/\(.*\)$/, "")));
  expect([...methods].sort()).toEqual([...covered].sort());
});

test("unset optional fields are left out, null fields are sent as null", async () => {
  fakeBridge.on("add_game", null);
  await api.addGame({ name: "G", exe_name: "g.exe", exe_path: null, icon: undefined });
  expect(fakeBridge.calls[0].args).toEqual({ game: { name: "G", exe_name: "g.exe", exe_path: null } });
});

test("a rejection reaches the caller as the command's text, unwrapped", async () => {
  fakeBridge.fail("get_games", "poisoned lock: another task failed inside");
  await expect(api.getGames()).rejects.toBe("poisoned lock: another task failed inside");
});

test.each([
  ["cancelled", null, null],
  ["a chosen file", "/games/sim.exe", "/games/sim.exe"],
])("browseExe %s", async (_case, answer, expected) => {
  fakeBridge.on("plugin:dialog|open", answer);
  await expect(api.browseExe()).resolves.toBe(expected);
  expect(fakeBridge.calls).toEqual([
    { name: "plugin:dialog|open", args: { options: { multiple: false, filters: [{ name: "Executables", extensions: ["exe"] }] } } },
  ]);
});

test.each([
  ["a text", "Updated game not found", "Updated game not found"],
  ["an error", new Error("boom"), "boom"],
])("errorText of %s", (_case, value, text) => {
  expect(errorText(value)).toBe(text);
});
