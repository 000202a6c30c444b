import type { Companion, Game, GameCompanion } from "../../api";

export const game = (id: number, extra: Partial<Game> = {}): Game => ({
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
  ...extra,
});

export const companion = (id: number, extra: Partial<Companion> = {}): Companion => ({
  id,
  name: `Companion ${id}`,
  exe_path: `C:\\Tools\\comp${id}.exe`,
  icon: "📻",
  args: "",
  working_dir: "",
  ...extra,
});

export const link = (id: number, gameId: number, companionId: number, extra: Partial<GameCompanion> = {}): GameCompanion => ({
  id,
  game_id: gameId,
  companion_id: companionId,
  launch_delay: 5,
  auto_close: true,
  enabled: true,
  sort_order: 0,
  companion: companion(companionId),
  ...extra,
});
