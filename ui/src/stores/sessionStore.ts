import { useEffect } from "preact/hooks";
import { create } from "zustand";
import { api } from "../api";
import type { ChartDay, Game, GameStats, Session } from "../api";
import { mainStore } from "./mainStore";

export interface ChartSegment {
  game_id: number;
  color: string;
  hours: number;
}

/** One day of the sidebar's stacked chart: every game that played that day, in list order. */
export interface ChartDayByGame {
  date: string;
  segments: ChartSegment[];
}

export interface SessionState {
  sessions: Session[];
  stats: GameStats | null;
  weeklyChart: ChartDay[];
  weeklyChartByGame: ChartDayByGame[];
  loadSessions(gameId: number): Promise<void>;
  loadStats(gameId: number): Promise<void>;
  loadWeeklyChart(gameId: number): Promise<void>;
  loadWeeklyChartAllGames(): Promise<void>;
}

/**
 * Merges per-game week answers into chart days. Dates are the sorted union:
 * answers taken on both sides of local midnight give eight, and the chart
 * draws the last seven.
 */
export function buildWeeklyChartByGame(games: Game[], answers: ChartDay[][]): ChartDayByGame[] {
  const dates = [...new Set(answers.flatMap((days) => days.map((d) => d.date)))].sort();
  return dates.map((date) => ({
    date,
    segments: games
      .map((game, i) => ({
        game_id: game.id,
        color: game.color,
        hours: answers[i]?.find((d) => d.date === date)?.hours ?? 0,
      }))
      .filter((s) => s.hours > 0),
  }));
}

export const sessionStore = create<SessionState>()((set) => ({
  sessions: [],
  stats: null,
  weeklyChart: [],
  weeklyChartByGame: [],

  async loadSessions(gameId) {
    const sessions = await api.getSessions(gameId, 50);
    set({ sessions });
  },

  async loadStats(gameId) {
    const stats = await api.getStats(gameId);
    set({ stats });
  },

  async loadWeeklyChart(gameId) {
    const weeklyChart = await api.getWeeklyChart(gameId);
    set({ weeklyChart });
  },

  async loadWeeklyChartAllGames() {
    // Colours and order as they are now, even if the list changes meanwhile.
    const games = mainStore.getState().games;
    if (games.length === 0) {
      set({ weeklyChartByGame: [] });
      return;
    }
    const answers = await Promise.all(games.map((g) => api.getWeeklyChart(g.id)));
    set({ weeklyChartByGame: buildWeeklyChartByGame(games, answers) });
  },
}));

/**
 * Loads the selected game's figures, week and sessions on every new selection
 * and on every mount of a user; failures keep what the store held.
 */
export function useGameStats(): void {
  const selectedGameId = mainStore((s) => s.selectedGameId);
  useEffect(() => {
    if (selectedGameId == null) return;
    const { loadStats, loadWeeklyChart, loadSessions } = sessionStore.getState();
    void loadStats(selectedGameId).catch(() => {});
    void loadWeeklyChart(selectedGameId).catch(() => {});
    void loadSessions(selectedGameId).catch(() => {});
  }, [selectedGameId]);
}
