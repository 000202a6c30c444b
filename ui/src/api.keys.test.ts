// The record types of api.ts against the keys the program writes and reads
// (test/record-keys.json, kept equal to the program's writers and readers by a
// test of the program). Each list below must name every key of its type and
// nothing else, or the type check fails; the test then compares it, in order.
vi.mock("./shell/bridge", () => import("./test/fakeBridge"));
import recordKeys from "./test/record-keys.json";
import { fakeBridge } from "./test/fakeBridge";
import type {
  AppInfo,
  ChartDay,
  Companion,
  CompanionStatus,
  DetectedCompanion,
  DetectedGame,
  Game,
  GameCompanion,
  GameEventPayload,
  GameStats,
  GameStatus,
  NewCompanion,
  NewGame,
  NewGameCompanion,
  Session,
  UpdateGameCompanion,
} from "./api";
import { api } from "./api";

/** The keys of T, listed as an object so that the type check demands all of them and no other. */
const keysOf =
  <T>() =>
  (keys: { [K in keyof T]-?: true }): string[] =>
    Object.keys(keys);

const game = keysOf<Game>()({
  id: true, name: true, exe_name: true, exe_path: true, icon: true, color: true, detect_method: true,
  poll_interval: true, auto_launch: true, quick_launch: true, sort_order: true,
});
const companion = keysOf<Companion>()({
  id: true, name: true, exe_path: true, icon: true, args: true, working_dir: true,
});

const written: [string, string[]][] = [
  ["Game", game],
  ["Companion", companion],
  ["GameCompanion", keysOf<GameCompanion>()({
    id: true, game_id: true, companion_id: true, launch_delay: true, auto_close: true, enabled: true,
    sort_order: true, companion: true,
  })],
  ["Session", keysOf<Session>()({
    id: true, game_id: true, started_at: true, ended_at: true, duration_secs: true, companions_launched: true,
  })],
  ["CompanionStatus", keysOf<CompanionStatus>()({ companion_id: true, pid: true, status: true, error: true, detail: true })],
  ["GameStatus", keysOf<GameStatus>()({ game_id: true, running: true, session_start: true, companion_statuses: true })],
  ["GameEventPayload", keysOf<GameEventPayload>()({ game_id: true })],
  ["GameStats", keysOf<GameStats>()({
    total_hours: true, this_week_hours: true, total_sessions: true, avg_session_mins: true,
  })],
  ["ChartDay", keysOf<ChartDay>()({ date: true, hours: true })],
  ["AppInfo", keysOf<AppInfo>()({ name: true, version: true, data_dir: true })],
  ["DetectedGame", keysOf<DetectedGame>()({
    preset_id: true, name: true, exe_name: true, exe_path: true, icon: true, color: true, steam_app_id: true,
  })],
  ["DetectedCompanion", keysOf<DetectedCompanion>()({
    preset_id: true, name: true, exe_path: true, icon: true, recommended_delay: true, recommended_auto_close: true,
    prefix_app_id: true, prefix_game: true,
  })],
];

const read: [string, string[]][] = [
  ["Game", game],
  ["NewGame", keysOf<NewGame>()({
    name: true, exe_name: true, exe_path: true, icon: true, color: true, detect_method: true,
    poll_interval: true, auto_launch: true, quick_launch: true,
  })],
  ["Companion", companion],
  ["NewCompanion", keysOf<NewCompanion>()({ name: true, exe_path: true, icon: true, args: true, working_dir: true })],
  ["NewGameCompanion", keysOf<NewGameCompanion>()({
    game_id: true, companion_id: true, launch_delay: true, auto_close: true, enabled: true,
  })],
  ["UpdateGameCompanion", keysOf<UpdateGameCompanion>()({
    id: true, launch_delay: true, auto_close: true, enabled: true, sort_order: true,
  })],
];

describe("the record types", () => {
  it.each(written)("%s has the keys the program writes", (name, keys) => {
    expect(keys).toEqual((recordKeys.written as Record<string, string[]>)[name]);
  });

  it.each(read)("%s has the keys the program reads", (name, keys) => {
    expect(keys).toEqual((recordKeys.read as Record<string, string[]>)[name]);
  });

  it("covers every record of the commands the page sends, and of the events", async () => {
    const commands = recordKeys.commands as Record<string, { reads: string[]; answers: string[] }>;
    const sent = new Set<string>();
    for (const [name, method] of Object.entries(api)) {
      if (name === "browseExe") continue;
      fakeBridge.reset();
      await (method as (...args: unknown[]) => Promise<unknown>)().catch(() => undefined);
      for (const call of fakeBridge.calls) sent.add(call.name);
    }
    const answered = new Set(Object.values(commands).flatMap((c) => c.answers));
    const events = Object.keys(recordKeys.written).filter((name) => !answered.has(name));
    const sentCommands = [...sent].map((name) => commands[name]);
    const writtenNeeded = new Set([...sentCommands.flatMap((c) => c.answers), ...events]);
    const readNeeded = new Set(sentCommands.flatMap((c) => c.reads));
    expect(written.map(([name]) => name).sort()).toEqual([...writtenNeeded].sort());
    expect(read.map(([name]) => name).sort()).toEqual([...readNeeded].sort());
  });
});
