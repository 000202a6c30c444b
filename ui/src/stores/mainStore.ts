// The page's main client state. Loads replace a whole slice; a change sends
// its command and, once it succeeds, applies the answer to the slices it
// touches — nothing is read again. Every apply is computed from the state at
// the moment the answer arrives, so actions in flight never undo each other.
// Live statuses have several writers (events, the poll, launch and stop);
// the last write wins.
import { create } from "zustand";
import { keep } from "../shell/keptState";
import {
  api,
  type Companion,
  type CompanionStatus,
  type Game,
  type GameCompanion,
  type GameStatus,
  type NewCompanion,
  type NewGame,
  type NewGameCompanion,
  type UpdateGameCompanion,
} from "../api";

export interface MainState {
  games: Game[];
  selectedGameId: number | null;
  /** -1 is set when a companion editor closes: it names no companion. */
  selectedCompanionId: number | null;
  companions: Companion[];
  /** Links per game; no entry means the game's links were never loaded. */
  gameCompanions: Record<number, GameCompanion[]>;
  statuses: Record<number, GameStatus>;

  loadGames(): Promise<void>;
  selectGame(gameId: number): void;
  selectCompanion(companionId: number): void;
  addGame(game: NewGame): Promise<void>;
  updateGame(game: Game): Promise<void>;
  deleteGame(gameId: number): Promise<void>;

  loadCompanions(): Promise<void>;
  addCompanion(companion: NewCompanion): Promise<void>;
  updateCompanion(companion: Companion): Promise<void>;
  deleteCompanion(companionId: number): Promise<void>;

  loadGameCompanions(gameId: number): Promise<void>;
  addGameCompanion(gc: NewGameCompanion): Promise<void>;
  updateGameCompanion(update: UpdateGameCompanion): Promise<void>;
  removeGameCompanion(linkId: number, gameId: number): Promise<void>;
  reorderGameCompanions(gameId: number, linkIds: number[]): Promise<void>;

  launchCompanion(companionId: number): Promise<void>;
  killCompanion(companionId: number): Promise<void>;
  launchAll(gameId: number): Promise<void>;

  updateStatus(status: GameStatus): void;
  handleGameStarted(gameId: number): void;
  handleGameStopped(gameId: number): void;
}

/** Keys of a map by game id, lowest id first. */
export function ascendingIds(map: Record<number, unknown>): number[] {
  return Object.keys(map)
    .map(Number)
    .sort((a, b) => a - b);
}

function without<T>(map: Record<number, T>, id: number): Record<number, T> {
  if (!(id in map)) return map;
  const next = { ...map };
  delete next[id];
  return next;
}

/**
 * A companion runs as one copy, whatever game started it, and every game
 * whose status lists it shows that copy, as the program keeps them: the
 * change goes to every held status listing the companion. Always answers a
 * new map.
 */
function rewriteListings(
  statuses: Record<number, GameStatus>,
  companionId: number,
  rewrite: (entry: CompanionStatus) => CompanionStatus,
): Record<number, GameStatus> {
  const next = { ...statuses };
  for (const gameId of ascendingIds(statuses)) {
    const status = statuses[gameId];
    if (!status.companion_statuses.some((c) => c.companion_id === companionId)) continue;
    next[gameId] = {
      ...status,
      companion_statuses: status.companion_statuses.map((c) => (c.companion_id === companionId ? rewrite(c) : c)),
    };
  }
  return next;
}

/** A companion no longer running and no longer failed. */
// A failure's detail goes with its reason.
const idled = ({ detail: _detail, ...c }: CompanionStatus): CompanionStatus => ({ ...c, status: "idle", pid: null, error: null });

const ignore = () => {};

/** The store itself (getState, setState, subscribe) and its hook: `mainStore(selector)`. */
export const mainStore = create<MainState>()((set, get) => ({
  games: [],
  selectedGameId: null,
  selectedCompanionId: null,
  companions: [],
  gameCompanions: {},
  statuses: {},

  async loadGames() {
    const games = await api.getGames();
    set({ games });
    // The companion list follows on its own; its failure is nobody's to report.
    get().loadCompanions().catch(ignore);
  },

  selectGame(gameId) {
    set({ selectedGameId: gameId, selectedCompanionId: null });
    get().loadGameCompanions(gameId).catch(ignore);
  },

  selectCompanion(companionId) {
    set({ selectedCompanionId: companionId, selectedGameId: null });
  },

  async addGame(newGame) {
    const game = await api.addGame(newGame);
    set((s) => ({ games: [...s.games, game] }));
  },

  async updateGame(game) {
    const stored = await api.updateGame(game);
    set((s) => ({ games: s.games.map((g) => (g.id === stored.id ? stored : g)) }));
  },

  async deleteGame(gameId) {
    await api.deleteGame(gameId);
    let moved: number | null = null;
    set((s) => {
      const games = s.games.filter((g) => g.id !== gameId);
      let selectedGameId = s.selectedGameId;
      if (selectedGameId === gameId) {
        selectedGameId = games.length > 0 ? games[0].id : null;
        moved = selectedGameId;
      }
      return {
        games,
        gameCompanions: without(s.gameCompanions, gameId),
        statuses: without(s.statuses, gameId),
        selectedGameId,
      };
    });
    // The game that takes over the selection shows its own links, not a
    // never-loaded list.
    if (moved !== null) get().loadGameCompanions(moved).catch(ignore);
  },

  async loadCompanions() {
    const companions = await api.getCompanions();
    set({ companions });
  },

  async addCompanion(newCompanion) {
    const companion = await api.addCompanion(newCompanion);
    set((s) => ({ companions: [...s.companions, companion] }));
  },

  async updateCompanion(companion) {
    const stored = await api.updateCompanion(companion);
    set((s) => {
      const gameCompanions: Record<number, GameCompanion[]> = {};
      for (const id of ascendingIds(s.gameCompanions)) {
        const links = s.gameCompanions[id];
        gameCompanions[id] = links.some((l) => l.companion_id === stored.id)
          ? links.map((l) => (l.companion_id === stored.id ? { ...l, companion: stored } : l))
          : links;
      }
      return {
        companions: s.companions.map((c) => (c.id === stored.id ? stored : c)),
        gameCompanions,
      };
    });
  },

  async deleteCompanion(companionId) {
    await api.deleteCompanion(companionId);
    set((s) => {
      const gameCompanions: Record<number, GameCompanion[]> = {};
      for (const id of ascendingIds(s.gameCompanions)) {
        const links = s.gameCompanions[id];
        gameCompanions[id] = links.some((l) => l.companion_id === companionId)
          ? links.filter((l) => l.companion_id !== companionId)
          : links;
      }
      return {
        companions: s.companions.filter((c) => c.id !== companionId),
        gameCompanions,
        selectedCompanionId: s.selectedCompanionId === companionId ? null : s.selectedCompanionId,
      };
    });
  },

  async loadGameCompanions(gameId) {
    const links = await api.getGameCompanions(gameId);
    set((s) => ({ gameCompanions: { ...s.gameCompanions, [gameId]: links } }));
  },

  async addGameCompanion(gc) {
    const link = await api.addGameCompanion(gc);
    set((s) => ({
      gameCompanions: { ...s.gameCompanions, [gc.game_id]: [...(s.gameCompanions[gc.game_id] ?? []), link] },
    }));
  },

  async updateGameCompanion(update) {
    const stored = await api.updateGameCompanion(update);
    set((s) => {
      for (const id of ascendingIds(s.gameCompanions)) {
        const links = s.gameCompanions[id];
        if (!links.some((l) => l.id === update.id)) continue;
        return {
          gameCompanions: { ...s.gameCompanions, [id]: links.map((l) => (l.id === update.id ? stored : l)) },
        };
      }
      return s;
    });
  },

  async removeGameCompanion(linkId, gameId) {
    await api.removeGameCompanion(linkId);
    set((s) => ({
      gameCompanions: {
        ...s.gameCompanions,
        [gameId]: (s.gameCompanions[gameId] ?? []).filter((l) => l.id !== linkId),
      },
    }));
  },

  async reorderGameCompanions(gameId, linkIds) {
    await api.reorderGameCompanions(gameId, linkIds);
    set((s) => {
      const known = s.gameCompanions[gameId] ?? [];
      const links: GameCompanion[] = [];
      for (const id of linkIds) {
        const link = known.find((l) => l.id === id);
        if (link) links.push({ ...link, sort_order: links.length });
      }
      return { gameCompanions: { ...s.gameCompanions, [gameId]: links } };
    });
  },

  async launchCompanion(companionId) {
    const answer = await api.launchCompanion(companionId);
    // The program keeps what it started under every game linking the
    // companion and sends those statuses; the page guesses no game of its
    // own. A disabled link's "idle" started nothing and changes nothing.
    if (answer.status === "idle") return;
    set((s) => ({ statuses: rewriteListings(s.statuses, companionId, () => answer) }));
  },

  async killCompanion(companionId) {
    await api.killCompanion(companionId);
    set((s) => ({
      statuses: rewriteListings(s.statuses, companionId, idled),
    }));
  },

  async launchAll(gameId) {
    const answer = await api.launchAllCompanions(gameId);
    // Before the game's first start the program makes its status, not
    // running, to keep what the launch started.
    set((s) => {
      const status: GameStatus = s.statuses[gameId] ?? { game_id: gameId, running: false, session_start: null, companion_statuses: [] };
      return { statuses: { ...s.statuses, [gameId]: { ...status, companion_statuses: answer } } };
    });
  },

  updateStatus(status) {
    // The monitor repeats a running game's status every pass and the poll
    // every game's: an unchanged one leaves the store (and every view) alone.
    set((s) => {
      const held = s.statuses[status.game_id];
      if (held && JSON.stringify(held) === JSON.stringify(status)) return s;
      return { statuses: { ...s.statuses, [status.game_id]: status } };
    });
  },

  handleGameStarted(gameId) {
    set((s) => {
      const held = s.statuses[gameId];
      const now = Date.now();
      const status: GameStatus = held
        ? { ...held, running: true, session_start: now }
        : { game_id: gameId, running: true, session_start: now, companion_statuses: [] };
      return { statuses: { ...s.statuses, [gameId]: status } };
    });
  },

  handleGameStopped(gameId) {
    set((s) => {
      const held = s.statuses[gameId];
      const status: GameStatus = held
        ? {
            ...held,
            running: false,
            session_start: null,
            companion_statuses: held.companion_statuses.map(idled),
          }
        : { game_id: gameId, running: false, session_start: null, companion_statuses: [] };
      return { statuses: { ...s.statuses, [gameId]: status } };
    });
  },
}));

/** True when any held status says its game runs. */
export function anyGameRunning(statuses: Record<number, GameStatus>): boolean {
  return Object.values(statuses).some((s) => s.running);
}

// The selected game outlives the page's document (App restores it once the games are loaded).
mainStore.subscribe((s, before) => {
  if (s.selectedGameId !== before.selectedGameId && s.selectedGameId !== null) keep("selectedGameId", s.selectedGameId);
});
