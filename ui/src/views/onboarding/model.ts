// The first-run wizard's state and rules, kept free of rendering so they can
// be checked on their own. Nothing here talks to the program except
// applySetup, which stores what the user chose.
import { api, type DetectedCompanion, type DetectedGame, type NewCompanion, type NewGame } from "../../api";
import { lastPathComponent } from "../../lib/format";

export type StepId = "games" | "companions" | "mapping" | "applying";

export const stepNumber: Record<StepId, number> = { games: 1, companions: 2, mapping: 3, applying: 3 };

export type Origin = "detected" | "custom";

export interface WizardGame {
  key: string;
  presetId: string | null;
  name: string;
  exeName: string;
  exePath: string | null;
  icon: string;
  color: string;
  /** The Steam app a detected game belongs to; its Proton prefix is that app's. */
  steamAppId: string | null;
  selected: boolean;
  origin: Origin;
}

export interface WizardCompanion {
  key: string;
  presetId: string | null;
  name: string;
  exePath: string;
  icon: string;
  args: string;
  workingDir: string;
  recommendedDelay: number;
  recommendedAutoClose: boolean;
  /** The Steam app whose Proton prefix holds it (null outside every prefix), and that app's name. */
  prefixAppId: string | null;
  prefixGame: string | null;
  selected: boolean;
  origin: Origin;
}

/** Game key → companion keys, both in the order they were added. */
export type Mapping = Map<string, string[]>;

export const MANUAL_GAME_COLOR = "#F97316";
export const DEFAULT_GAME_ICON = "🎮";
export const DEFAULT_COMPANION_ICON = "📦";

let lastStamp = 0;
let sameStampCount = 0;

/**
 * A key for a manual entry from the clock. Two entries added within one
 * millisecond would share a key, and selection, wiring and the stored ids
 * all go by key, so a repeat gets a suffix.
 */
export function manualKey(prefix: "g_c_" | "c_c_", taken: Iterable<string> = []): string {
  const now = Date.now();
  if (now === lastStamp) sameStampCount++;
  else {
    lastStamp = now;
    sameStampCount = 0;
  }
  const used = new Set(taken);
  let n = sameStampCount;
  let key = n === 0 ? `${prefix}${now}` : `${prefix}${now}_${n}`;
  while (used.has(key)) key = `${prefix}${now}_${++n}`;
  return key;
}

/** Makes every key of a list unique, keeping the first of each as it is. */
function uniqueKeys<T extends { key: string }>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.map((item) => {
    let key = item.key;
    for (let n = 2; seen.has(key); n++) key = `${item.key}~${n}`;
    seen.add(key);
    return key === item.key ? item : { ...item, key };
  });
}

function detectedKey(prefix: string, presetId: string | null, index: number, path: string): string {
  return `${prefix}${presetId ?? index}_${path}`;
}

/** A scan's answer replaces the detected entries; manual ones follow unless a detected path equals theirs. */
export function mergeScannedGames(found: DetectedGame[], current: WizardGame[]): WizardGame[] {
  const detected: WizardGame[] = found.map((g, index) => ({
    key: detectedKey("g_d_", g.preset_id, index, g.exe_path),
    presetId: g.preset_id,
    name: g.name,
    exeName: g.exe_name,
    exePath: g.exe_path ? g.exe_path : null,
    icon: g.icon,
    color: g.color,
    steamAppId: g.steam_app_id ?? null,
    selected: true,
    origin: "detected",
  }));
  const paths = new Set(detected.map((g) => g.exePath).filter((p): p is string => !!p));
  const manual = current.filter((g) => g.origin === "custom" && !(g.exePath && paths.has(g.exePath)));
  return uniqueKeys([...detected, ...manual]);
}

export function mergeScannedCompanions(found: DetectedCompanion[], current: WizardCompanion[]): WizardCompanion[] {
  const detected: WizardCompanion[] = found.map((c, index) => ({
    key: detectedKey("c_d_", c.preset_id, index, c.exe_path),
    presetId: c.preset_id,
    name: c.name,
    exePath: c.exe_path,
    icon: c.icon,
    args: "",
    workingDir: "",
    recommendedDelay: c.recommended_delay,
    recommendedAutoClose: c.recommended_auto_close,
    prefixAppId: c.prefix_app_id ?? null,
    prefixGame: c.prefix_game ?? null,
    selected: true,
    origin: "detected",
  }));
  const paths = new Set(detected.map((c) => c.exePath).filter((p) => p !== ""));
  const manual = current.filter((c) => c.origin === "custom" && !(c.exePath && paths.has(c.exePath)));
  return uniqueKeys([...detected, ...manual]);
}

export function manualGame(
  fields: { name: string; exeName: string; exePath: string | null; icon: string },
  current: WizardGame[],
): WizardGame {
  return {
    key: manualKey("g_c_", current.map((g) => g.key)),
    presetId: null,
    ...fields,
    color: MANUAL_GAME_COLOR,
    steamAppId: null,
    selected: true,
    origin: "custom",
  };
}

export function manualCompanion(
  fields: { name: string; exePath: string; icon: string },
  current: WizardCompanion[],
): WizardCompanion {
  return {
    key: manualKey("c_c_", current.map((c) => c.key)),
    presetId: null,
    ...fields,
    args: "",
    workingDir: "",
    recommendedDelay: 0,
    recommendedAutoClose: true,
    prefixAppId: null,
    prefixGame: null,
    selected: true,
    origin: "custom",
  };
}

export function toggleSelected<T extends { key: string; selected: boolean }>(items: T[], key: string): T[] {
  return items.map((item) => (item.key === key ? { ...item, selected: !item.selected } : item));
}

export function removeEntry<T extends { key: string }>(items: T[], key: string): T[] {
  return items.filter((item) => item.key !== key);
}

/** What Browse fills in: the file name, and the name without a final ".exe" in any case. */
export function namesFromPath(path: string): { fileName: string; displayName: string } {
  const fileName = lastPathComponent(path);
  return { fileName, displayName: fileName.replace(/\.exe$/i, "") };
}

/**
 * Whether a companion can launch with a game. One inside a game's Proton
 * prefix starts in that prefix, on its wineserver, and sees only that game;
 * any other companion goes with every game. (Entries kept by an older page
 * lack the app ids: they count as outside every prefix.)
 */
export function fitsGame(game: WizardGame, companion: WizardCompanion): boolean {
  return companion.prefixAppId == null || companion.prefixAppId === game.steamAppId;
}

/** The selected companions that can launch with a game, in list order. */
export function companionsFor(game: WizardGame, companions: WizardCompanion[]): WizardCompanion[] {
  return companions.filter((c) => c.selected && fitsGame(game, c));
}

/** Where a companion of a Proton prefix lies, by the prefix's game: "Automobilista 2's Proton prefix". */
export function prefixLabel(companion: WizardCompanion): string | null {
  if (companion.prefixAppId == null) return null;
  return companion.prefixGame
    ? `${companion.prefixGame}'s Proton prefix`
    : `the Proton prefix of Steam app ${companion.prefixAppId}`;
}

/**
 * Brings the mapping in line with the selected games: a newly selected game
 * gets every selected companion that can launch with it, a game no longer
 * selected loses its entry, and existing choices stay. Answers the same
 * object when nothing changed.
 */
export function syncMapping(mapping: Mapping, games: WizardGame[], companions: WizardCompanion[]): Mapping {
  const selectedGames = games.filter((g) => g.selected);
  const keep = new Set(selectedGames.map((g) => g.key));
  let changed = false;
  const next: Mapping = new Map();
  for (const [gameKey, set] of mapping) {
    if (keep.has(gameKey)) next.set(gameKey, set);
    else changed = true;
  }
  for (const game of selectedGames) {
    if (!next.has(game.key)) {
      next.set(game.key, companionsFor(game, companions).map((c) => c.key));
      changed = true;
    }
  }
  return changed ? next : mapping;
}

/** The selected companions wired to a game, in list order. */
export function wiredCompanions(mapping: Mapping, game: WizardGame, companions: WizardCompanion[]): WizardCompanion[] {
  const set = mapping.get(game.key);
  if (!set) return [];
  return companionsFor(game, companions).filter((c) => set.includes(c.key));
}

export function toggleWire(mapping: Mapping, gameKey: string, companionKey: string): Mapping {
  const set = mapping.get(gameKey) ?? [];
  const next = new Map(mapping);
  next.set(gameKey, set.includes(companionKey) ? set.filter((k) => k !== companionKey) : [...set, companionKey]);
  return next;
}

export function wireAll(mapping: Mapping, game: WizardGame, companions: WizardCompanion[]): Mapping {
  const next = new Map(mapping);
  next.set(
    game.key,
    companionsFor(game, companions).map((c) => c.key),
  );
  return next;
}

export function wireNone(mapping: Mapping, gameKey: string): Mapping {
  const next = new Map(mapping);
  next.set(gameKey, []);
  return next;
}

export function canAdvance(step: StepId, games: WizardGame[], companions: WizardCompanion[], mapping: Mapping): boolean {
  switch (step) {
    case "games":
      return games.some((g) => g.selected);
    case "companions":
      return companions.some((c) => c.selected);
    case "mapping":
      return games.some((g) => g.selected && wiredCompanions(mapping, g, companions).length > 0);
    default:
      return false;
  }
}

/**
 * Ids of what a Finish stored, by entry key, kept across attempts: a retry
 * after a failure creates only what is still missing instead of storing the
 * earlier attempt's records a second time.
 */
export interface SetupMemo {
  games: Map<string, number>;
  companions: Map<string, number>;
  links: Set<string>;
  settingStored: boolean;
}

export function emptyMemo(): SetupMemo {
  return { games: new Map(), companions: new Map(), links: new Set(), settingStored: false };
}

export function newGameOf(g: WizardGame): NewGame {
  const game: NewGame = { name: g.name, exe_name: g.exeName };
  if (g.exePath) game.exe_path = g.exePath;
  game.icon = g.icon;
  game.color = g.color;
  return game;
}

export function newCompanionOf(c: WizardCompanion): NewCompanion {
  return { name: c.name, exe_path: c.exePath, icon: c.icon, args: "", working_dir: "" };
}

/**
 * Stores the selected games, the selected companions, then the links in the
 * mapping's order, one call at a time; the first failure stops it (rejects).
 */
export async function applySetup(
  games: WizardGame[],
  companions: WizardCompanion[],
  mapping: Mapping,
  memo: SetupMemo,
  loadGames: () => Promise<void>,
): Promise<void> {
  const selectedGames = games.filter((g) => g.selected);
  const selectedCompanions = companions.filter((c) => c.selected);
  for (const g of selectedGames) {
    if (memo.games.has(g.key)) continue;
    const stored = await api.addGame(newGameOf(g));
    memo.games.set(g.key, stored.id);
  }
  for (const c of selectedCompanions) {
    if (memo.companions.has(c.key)) continue;
    const stored = await api.addCompanion(newCompanionOf(c));
    memo.companions.set(c.key, stored.id);
  }
  const companionByKey = new Map(selectedCompanions.map((c) => [c.key, c]));
  const gameByKey = new Map(selectedGames.map((g) => [g.key, g]));
  for (const [gameKey, set] of mapping) {
    const gameId = memo.games.get(gameKey);
    const game = gameByKey.get(gameKey);
    if (gameId === undefined || !game) continue;
    for (const companionKey of set) {
      const companion = companionByKey.get(companionKey);
      const companionId = memo.companions.get(companionKey);
      if (!companion || companionId === undefined || !fitsGame(game, companion)) continue;
      const linkKey = `${gameKey}\u0000${companionKey}`;
      if (memo.links.has(linkKey)) continue;
      await api.addGameCompanion({
        game_id: gameId,
        companion_id: companionId,
        launch_delay: companion.recommendedDelay ?? 0,
        auto_close: companion.recommendedAutoClose ?? true,
        enabled: true,
      });
      memo.links.add(linkKey);
    }
  }
  if (!memo.settingStored) {
    await api.updateSetting("onboarding_completed", "true");
    memo.settingStored = true;
  }
  await loadGames();
}
