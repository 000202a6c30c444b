// A player's library as the layout tests use it: four games with long names
// and emoji, twelve companions on the first, 130 sessions over six weeks, on
// a data folder of the program's own; and the window at a player's sizes.
import { execFile } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, startProgram, waitFor, workDir } from "./harness.mjs";

const exec = promisify(execFile);

/** The default window and the smallest one. */
export const SIZES = [
  [840, 560],
  [680, 400],
];
// The monitor sees every process on the machine: a name of this run's own.
export const GAME_EXE = `endurance${process.pid}.exe`;
// 88 characters, emoji included.
export const LONG_NAME = "🏁 Assetto Corsa Competizione — Endurance Series Championship Edition 2026 with Extras 🏆";
export const GAME_NAMES = [LONG_NAME, "iRacing 🏎", "Le Mans Ultimate — Hypercar", "rFactor 2 🌲"];
export const companionName = (i) => `Telemetry overlay number ${i + 1} for the long races`;

/** The program past the setup wizard, on a data folder of its own (`app.dataDir`). */
export async function mainWindow(env = {}) {
  const data = mkdtempSync(join(workDir, "data-"));
  const app = await startProgram({ env: { XDG_DATA_HOME: data, ...env } });
  app.dataDir = join(data, "tovrin");
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  return app;
}

/** Resizes the window and waits until the page has the new size. */
export async function resize(app, [width, height]) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(async () => {
    const size = await app.script("return [innerWidth, innerHeight]");
    return size[0] === width && size[1] === height;
  }, { what: `a ${width} × ${height} window` });
}

/** Resizes the window and reloads the page, so it starts as a player would see it at that size. */
export async function showAt(app, size, ready) {
  await resize(app, size);
  await app.reload();
  await waitFor(() => app.script("return document.fonts.status === 'loaded' && !!document.querySelector('main')"), {
    what: "the main window",
  });
  if (ready) await waitFor(() => app.script(`return !!(${ready})`), { what: ready, timeoutMs: 30000 });
}

/** Four games, twelve companions on the first, 130 sessions over six weeks (26 h 15 min for the first game). */
export async function seed(app) {
  const colors = ["#F97316", "#3B82F6", "#22C55E", "#A855F7"];
  const games = [];
  for (let i = 0; i < GAME_NAMES.length; i++) {
    const exe = i === 0 ? GAME_EXE : `other${i}-${process.pid}.exe`;
    games.push(await app.invoke("add_game", { game: { name: GAME_NAMES[i], exe_name: exe, color: colors[i], icon: "🏎" } }));
  }
  const companions = [];
  for (let i = 0; i < 12; i++) {
    const companion = await app.invoke("add_companion", {
      companion: { name: companionName(i), exe_path: "/bin/true", icon: "📊" },
    });
    companions.push(companion);
    const gc = { game_id: games[0].id, companion_id: companion.id, launch_delay: i === 11 ? 120 : i, auto_close: i % 2 === 0 };
    await app.invoke("add_game_companion", { gc });
  }
  // Sessions: the first game's 100 (26 h 15 min in all), the others 10 each; the
  // last week holds sessions of every game, and each of its days some. Each starts
  // in its day's first minutes (today's no later than now), so today's column
  // has sessions at any time of day.
  const rows = [];
  const now = Date.now();
  const today = new Date(now);
  today.setHours(0, 0, 0, 0);
  const intoToday = now - today.getTime();
  const text = (t) => new Date(t).toISOString().slice(0, 19).replace("T", " ");
  for (let i = 0; i < 130; i++) {
    const game = i < 100 ? games[0] : games[1 + ((i - 100) % 3)];
    const day = new Date(today);
    day.setDate(day.getDate() - ((i * 41) % 42));
    const start = day.getTime() + Math.min((i % 5) * 60_000, Math.max(0, intoToday - 1000));
    const secs = i < 100 ? 945 : 1800 + i * 60;
    rows.push(`(${game.id}, '${text(start)}', '${text(start + secs * 1000)}', ${secs}, ${i % 4})`);
  }
  await exec("sqlite3", [
    "-cmd",
    ".timeout 10000",
    join(app.dataDir, "data.db"),
    `INSERT INTO sessions (game_id, started_at, ended_at, duration_secs, companions_launched) VALUES ${rows.join(",")};`,
  ]);
  const stats = await app.invoke("get_stats", { gameId: games[0].id });
  assert.equal(Math.round(stats.total_hours * 60), 26 * 60 + 15, "the first game's total time");
  return { games, companions };
}
