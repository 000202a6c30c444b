import { fakeBridge } from "../test/fakeBridge";
import type { ChartDay, Game } from "../api";
import { mainStore } from "./mainStore";
import { buildWeeklyChartByGame, sessionStore } from "./sessionStore";

vi.mock("../shell/bridge", () => import("../test/fakeBridge"));

const game = (id: number, color: string): Game => ({
  id,
  name: `Game ${id}`,
  exe_name: `g${id}.exe`,
  exe_path: null,
  icon: "🏁",
  color,
  detect_method: "process",
  poll_interval: 3,
  auto_launch: true,
  quick_launch: false,
  sort_order: 0,
});

const week = (start: number, hours: number[]): ChartDay[] =>
  hours.map((h, i) => ({ date: `2026-04-${String(start + i).padStart(2, "0")}`, hours: h }));

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({ games: [] });
  sessionStore.setState({ sessions: [], stats: null, weeklyChart: [], weeklyChartByGame: [] });
});

test("no games empty the chart without a call", async () => {
  sessionStore.setState({ weeklyChartByGame: [{ date: "2026-04-01", segments: [] }] });
  await sessionStore.getState().loadWeeklyChartAllGames();
  expect(sessionStore.getState().weeklyChartByGame).toEqual([]);
  expect(fakeBridge.calls).toEqual([]);
});

test("one call per game; segments in list order, only hours above 0, colours as at the call", async () => {
  mainStore.setState({ games: [game(5, "#ff0000"), game(2, "#00ff00")] });
  fakeBridge.on("get_weekly_chart", ({ gameId }: Record<string, unknown>) => {
    // The list changes while the answers are on their way.
    mainStore.setState({ games: [game(2, "#000000")] });
    return gameId === 5 ? week(9, [0, 0, 0, 0, 0, 1, 2]) : week(9, [0, 0, 0, 0, 0, 0.5, 0]);
  });
  await sessionStore.getState().loadWeeklyChartAllGames();
  expect(fakeBridge.callsOf("get_weekly_chart")).toEqual([{ gameId: 5 }, { gameId: 2 }]);
  const chart = sessionStore.getState().weeklyChartByGame;
  expect(chart.map((d) => d.date)).toEqual(week(9, [0, 0, 0, 0, 0, 0, 0]).map((d) => d.date));
  expect(chart[0].segments).toEqual([]);
  expect(chart[5].segments).toEqual([
    { game_id: 5, color: "#ff0000", hours: 1 },
    { game_id: 2, color: "#00ff00", hours: 0.5 },
  ]);
  expect(chart[6].segments).toEqual([{ game_id: 5, color: "#ff0000", hours: 2 }]);
});

test("any failed answer stores nothing", async () => {
  const before = [{ date: "2026-04-01", segments: [] }];
  sessionStore.setState({ weeklyChartByGame: before });
  mainStore.setState({ games: [game(1, "#ff0000"), game(2, "#00ff00")] });
  fakeBridge.on("get_weekly_chart", ({ gameId }: Record<string, unknown>) =>
    gameId === 2 ? Promise.reject("poisoned lock: another task failed inside") : week(9, [1, 1, 1, 1, 1, 1, 1]),
  );
  await expect(sessionStore.getState().loadWeeklyChartAllGames()).rejects.toBe(
    "poisoned lock: another task failed inside",
  );
  expect(sessionStore.getState().weeklyChartByGame).toBe(before);
});

test("answers straddling midnight give the sorted union of dates", () => {
  const chart = buildWeeklyChartByGame([game(1, "#a"), game(2, "#b")], [week(8, [1, 0, 0, 0, 0, 0, 0]), week(9, [0, 0, 0, 0, 0, 0, 3])]);
  expect(chart.map((d) => d.date)).toEqual(week(8, [0, 0, 0, 0, 0, 0, 0, 0]).map((d) => d.date));
  expect(chart[0].segments).toEqual([{ game_id: 1, color: "#a", hours: 1 }]);
  expect(chart[7].segments).toEqual([{ game_id: 2, color: "#b", hours: 3 }]);
});

test.each([
  ["loadSessions", "get_sessions", { gameId: 3, limit: 50 }, "sessions"],
  ["loadStats", "get_stats", { gameId: 3 }, "stats"],
  ["loadWeeklyChart", "get_weekly_chart", { gameId: 3 }, "weeklyChart"],
] as const)("%s sends %s and keeps the old value on failure", async (action, command, args, key) => {
  const answer = key === "stats" ? { total_hours: 1, this_week_hours: 0, total_sessions: 2, avg_session_mins: 30 } : [];
  fakeBridge.on(command, answer);
  await sessionStore.getState()[action](3);
  expect(fakeBridge.callsOf(command)).toEqual([args]);
  expect(sessionStore.getState()[key]).toEqual(answer);

  const held = sessionStore.getState()[key];
  fakeBridge.fail(command, "database is locked");
  await expect(sessionStore.getState()[action](3)).rejects.toBe("database is locked");
  expect(sessionStore.getState()[key]).toBe(held);
});
