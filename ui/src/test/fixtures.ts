// Small records for page tests; override any field.
import type { Companion, CompanionStatus, Game, GameCompanion, GameStatus } from "../api";

/** The program's version in page tests, as the fake program answers it (the page asks for it at run time). */
export const programVersion = "0.4.0";

export function makeGame(id: number, over: Partial<Game> = {}): Game {
  return {
    id,
    name: `Game ${id}`,
    exe_name: `game${id}.exe`,
    exe_path: null,
    icon: "🏁",
    color: "#e63946",
    detect_method: "process",
    poll_interval: 3,
    auto_launch: true,
    quick_launch: false,
    sort_order: 0,
    ...over,
  };
}

export function makeCompanion(id: number, over: Partial<Companion> = {}): Companion {
  return { id, name: `Companion ${id}`, exe_path: `C:\\Tools\\comp${id}.exe`, icon: "📻", args: "", working_dir: "", ...over };
}

export function makeLink(id: number, gameId: number, companion: Companion, over: Partial<GameCompanion> = {}): GameCompanion {
  return {
    id,
    game_id: gameId,
    companion_id: companion.id,
    launch_delay: 5,
    auto_close: true,
    enabled: true,
    sort_order: 0,
    companion,
    ...over,
  };
}

export function makeStatus(gameId: number, companions: CompanionStatus[] = [], over: Partial<GameStatus> = {}): GameStatus {
  return { game_id: gameId, running: true, session_start: 1000, companion_statuses: companions, ...over };
}

export function running(companionId: number, pid: number): CompanionStatus {
  return { companion_id: companionId, pid, status: "running" };
}
