// The page's only road to the program: one method per command, the answer's
// promise handed back unchanged. No cache, retry, time-out or error mapping;
// a failed command rejects with the program's error text as it stands.
import { invokeCommand, openFileDialog } from "./shell/bridge";

export interface Game {
  id: number;
  name: string;
  exe_name: string;
  exe_path: string | null;
  icon: string;
  color: string;
  detect_method: string;
  poll_interval: number;
  auto_launch: boolean;
  quick_launch: boolean;
  sort_order: number;
}

/** Fields left undefined are left out of the JSON, so the program applies its default. */
export interface NewGame {
  name: string;
  exe_name: string;
  exe_path?: string | null;
  icon?: string;
  color?: string;
  detect_method?: string;
  poll_interval?: number;
  auto_launch?: boolean;
  quick_launch?: boolean;
}

export interface Companion {
  id: number;
  name: string;
  exe_path: string;
  icon: string;
  args: string;
  working_dir: string;
}

export interface NewCompanion {
  name: string;
  exe_path: string;
  icon?: string;
  args?: string;
  working_dir?: string;
}

export interface GameCompanion {
  id: number;
  game_id: number;
  companion_id: number;
  /** Whole seconds. */
  launch_delay: number;
  auto_close: boolean;
  enabled: boolean;
  sort_order: number;
  companion: Companion;
}

export interface NewGameCompanion {
  game_id: number;
  companion_id: number;
  launch_delay?: number;
  auto_close?: boolean;
  enabled?: boolean;
}

export interface UpdateGameCompanion {
  id: number;
  launch_delay: number;
  auto_close: boolean;
  enabled: boolean;
  sort_order: number;
}

export interface Session {
  id: number;
  game_id: number;
  /** UTC "YYYY-MM-DD HH:MM:SS". */
  started_at: string;
  ended_at: string | null;
  duration_secs: number | null;
  companions_launched: number;
}

/** The program sends only "running", "idle" and "error"; anything else reads as idle. */
export type CompanionState = "running" | "idle" | "error";

/** Why a companion could not start, as the program sends it with an "error" status. */
export type LaunchFailure =
  | "not_found"
  | "not_executable"
  | "no_wine"
  | "no_proton"
  | "refused"
  | "sandboxed"
  | "failed";

export interface CompanionStatus {
  companion_id: number;
  pid: number | null;
  status: CompanionState | string;
  /** With "error": why the start failed; null otherwise (the program always sends it). */
  error?: LaunchFailure | string | null;
  /** With "error", when known: what is missing (a path, a build) or why the start was refused. */
  detail?: string | null;
}

export interface GameStatus {
  game_id: number;
  running: boolean;
  /** Start of the current run, milliseconds since 1970; null while not running. */
  session_start: number | null;
  companion_statuses: CompanionStatus[];
}

export interface GameEventPayload {
  game_id: number;
}

export interface GameStats {
  total_hours: number;
  this_week_hours: number;
  total_sessions: number;
  avg_session_mins: number;
}

export interface ChartDay {
  /** Local calendar date "YYYY-MM-DD". */
  date: string;
  hours: number;
}

export interface DetectedGame {
  preset_id: string | null;
  name: string;
  exe_name: string;
  exe_path: string;
  icon: string;
  color: string;
  /** The Steam app the program belongs to; its Proton prefix is that app's. */
  steam_app_id: string | null;
}

export interface DetectedCompanion {
  preset_id: string | null;
  name: string;
  exe_path: string;
  icon: string;
  recommended_delay: number;
  recommended_auto_close: boolean;
  /** The Steam app whose Proton prefix holds the program, null outside every Proton prefix. */
  prefix_app_id: string | null;
  /** That app's name, from its Steam manifest; null when the library has none. */
  prefix_game: string | null;
}

export interface AppInfo {
  name: string;
  version: string;
  data_dir: string;
}

/** Every setting is text, switches included ("true", "false"). */
export type Settings = Record<string, string>;

export const api = {
  getGames: () => invokeCommand<Game[]>("get_games"),
  addGame: (game: NewGame) => invokeCommand<Game>("add_game", { game }),
  updateGame: (game: Game) => invokeCommand<Game>("update_game", { game }),
  deleteGame: (id: number) => invokeCommand<null>("delete_game", { id }),

  getCompanions: () => invokeCommand<Companion[]>("get_companions"),
  addCompanion: (companion: NewCompanion) => invokeCommand<Companion>("add_companion", { companion }),
  updateCompanion: (companion: Companion) => invokeCommand<Companion>("update_companion", { companion }),
  deleteCompanion: (id: number) => invokeCommand<null>("delete_companion", { id }),

  getGameCompanions: (gameId: number) => invokeCommand<GameCompanion[]>("get_game_companions", { gameId }),
  addGameCompanion: (gc: NewGameCompanion) => invokeCommand<GameCompanion>("add_game_companion", { gc }),
  updateGameCompanion: (gc: UpdateGameCompanion) => invokeCommand<GameCompanion>("update_game_companion", { gc }),
  removeGameCompanion: (id: number) => invokeCommand<null>("remove_game_companion", { id }),
  reorderGameCompanions: (gameId: number, ids: number[]) =>
    invokeCommand<null>("reorder_game_companions", { gameId, ids }),

  getStatus: () => invokeCommand<GameStatus[]>("get_status"),
  launchCompanion: (companionId: number) => invokeCommand<CompanionStatus>("launch_companion_cmd", { companionId }),
  killCompanion: (companionId: number) => invokeCommand<boolean>("kill_companion_cmd", { companionId }),
  launchAllCompanions: (gameId: number) => invokeCommand<CompanionStatus[]>("launch_all_companions", { gameId }),

  getSessions: (gameId: number, limit: number) => invokeCommand<Session[]>("get_sessions", { gameId, limit }),
  getStats: (gameId: number) => invokeCommand<GameStats>("get_stats", { gameId }),
  getWeeklyChart: (gameId: number | null) => invokeCommand<ChartDay[]>("get_weekly_chart", { gameId }),

  getSettings: () => invokeCommand<Settings>("get_settings"),
  updateSetting: (key: string, value: string) => invokeCommand<null>("update_setting", { key, value }),

  scanInstalledGames: () => invokeCommand<DetectedGame[]>("scan_installed_games"),
  scanInstalledCompanions: () => invokeCommand<DetectedCompanion[]>("scan_installed_companions"),
  extractIcon: (exePath: string) => invokeCommand<string | null>("extract_icon", { exePath }),
  /** Whether a launch of the path would find its program file (a bare name on PATH, as launches look). */
  programExists: (exePath: string) => invokeCommand<boolean>("program_exists", { exePath }),
  getAppInfo: () => invokeCommand<AppInfo>("get_app_info"),

  /** The system's open dialog for a program file: its path, or null when cancelled. */
  browseExe: async (): Promise<string | null> => {
    const picked = await openFileDialog({
      multiple: false,
      filters: [{ name: "Executables", extensions: ["exe"] }],
    });
    return picked as string | null;
  },
};

export type Api = typeof api;

/** A rejection as text for the user: a text stays itself, an error gives its message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
