// The program's own restart, as an installed update makes it: the sessions
// of the games still running close first, the new run opens its own and
// takes back the companions it finds still running instead of starting them
// again (also one started by hand while its game did not run), and no helper
// process of the old web engine is left behind. And the ends that are no
// restart: a quit signal closes the sessions as the restart does, and what a
// killed run left open the next start closes.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert, childPids, companionProgram, dataDir, exitOf, launchProgram, processesNamed, run, sleep, spawnFakeGame,
  startProgram, test, waitFor,
} from "./lib/harness.mjs";

// The sessions of a game as the database holds them, read beside the program.
function sessionRows(gameId) {
  const out = execFileSync("sqlite3", ["-json", join(dataDir, "data.db"),
    `SELECT id, started_at, ended_at, duration_secs, companions_launched FROM sessions WHERE game_id = ${Number(gameId)} ORDER BY id`],
  { encoding: "utf8" }).trim();
  return out ? JSON.parse(out) : [];
}

// "YYYY-MM-DD HH:MM:SS" (UTC) as milliseconds.
const utcMs = (text) => Date.parse(`${text.replace(" ", "T")}Z`);

function stateOf(pid) {
  try {
    const [, state, ppid] = readFileSync(`/proc/${pid}/stat`, "utf8").match(/\) (\S) (\d+)/);
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

// The web engine's helper processes: children of the program.
function engineHelpers(pid) {
  return childPids(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, "utf8").startsWith("WebKit") && stateOf(child)?.state !== "Z";
    } catch {
      return false;
    }
  });
}

test("an update's restart starts no companion twice and leaves no session open and no zombie", async () => {
  const app = await startProgram({ env: { SPDLOG_LEVEL: "info" } });
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  const gameName = `e2er${process.pid}`.slice(0, 15);
  const companionName = `e2ec${process.pid}`.slice(0, 15);
  const game = await app.invoke("add_game", { game: { name: "Restart Racer", exe_name: gameName, auto_launch: true } });
  const companion = await app.invoke("add_companion", {
    companion: { name: "Telemetry", exe_path: companionProgram(companionName), args: "600" },
  });
  await app.invoke("add_game_companion", {
    gc: { game_id: game.id, companion_id: companion.id, launch_delay: 0, auto_close: true, enabled: true },
  });

  // A second game, played and ended before the restart, then its companion
  // started with "Launch all" while it does not run: the restart owes it no
  // stop, so the companion runs on, the next run's own.
  const garageName = `e2eg${process.pid}`.slice(0, 15);
  const pitName = `e2ep${process.pid}`.slice(0, 15);
  const garage = await app.invoke("add_game", { game: { name: "Garage", exe_name: garageName, auto_launch: false } });
  const pit = await app.invoke("add_companion", { companion: { name: "Pit wall", exe_path: companionProgram(pitName), args: "600" } });
  await app.invoke("add_game_companion", {
    gc: { game_id: garage.id, companion_id: pit.id, launch_delay: 0, auto_close: true, enabled: true },
  });
  const statusOf = async (gameId) => (await app.invoke("get_status")).find((s) => s.game_id === gameId);

  const running = spawnFakeGame(gameName);
  const garageRun = spawnFakeGame(garageName);
  await waitFor(async () => (await statusOf(garage.id))?.running, { timeoutMs: 20000, what: "the second game seen" });
  garageRun.stop();
  await waitFor(async () => (await statusOf(garage.id))?.running === false, { what: "the second game stopped" });
  const [pitStatus] = await app.invoke("launch_all_companions", { gameId: garage.id });
  assert.equal(pitStatus.status, "running", "the companion started by Launch all");
  assert.deepEqual(processesNamed(pitName), [pitStatus.pid], "its one copy");
  assert.deepEqual((await statusOf(garage.id)).companion_statuses, [pitStatus], "kept under its game");

  const [companionPid] = await waitFor(() => processesNamed(companionName).length > 0 && processesNamed(companionName), {
    timeoutMs: 20000, what: "the companion started at the game's start",
  });
  await waitFor(() => sessionRows(game.id).length === 1, { what: "the first session" });
  const oldHelpers = await waitFor(() => engineHelpers(app.pid).length >= 2 && engineHelpers(app.pid), {
    what: "the web engine's helpers",
  });

  // The call the page makes once an update is installed. It is never
  // answered: the program becomes its new image.
  const requested = Date.now();
  await Promise.race([app.send("plugin:process|restart", {}, { timeoutMs: 5000 }).catch(() => {}), sleep(5000)]);
  await waitFor(() => engineHelpers(app.pid).some((pid) => !oldHelpers.includes(pid)), {
    timeoutMs: 30000, what: "the new run's web engine",
  });
  const restarted = Date.now();

  const rows = await waitFor(() => {
    const all = sessionRows(game.id);
    return all.length === 2 && all[1].companions_launched === 1 && all;
  }, { timeoutMs: 30000, what: "the new run's session with its companion" });
  assert.ok(rows[0].ended_at, "the first run's session closed by the restart");
  const ended = utcMs(rows[0].ended_at);
  assert.ok(ended >= requested - 1500 && ended <= restarted + 1500,
    `its end (${rows[0].ended_at}) at the restart (${new Date(requested).toISOString()})`);
  assert.equal(rows[0].duration_secs, Math.round((ended - utcMs(rows[0].started_at)) / 1000), "its duration");
  assert.equal(rows[0].companions_launched, 1, "the companion counted in it");
  assert.equal(rows[1].ended_at, null, "the new run's session open while the game runs");
  assert.deepEqual(processesNamed(companionName), [companionPid], "one copy of the companion, the first run's");
  assert.deepEqual(processesNamed(pitName), [pitStatus.pid], "the companion of Launch all outlives the restart");
  const remembered = JSON.parse(readFileSync(join(dataDir, "companions.json"), "utf8")).companions;
  assert.ok(remembered.some((c) => c.game_id === garage.id && c.pid === pitStatus.pid && c.game_running === false),
    `kept by the new run: ${JSON.stringify(remembered)}`);

  // The old engine's helpers were ended and waited for, not left as zombies.
  await waitFor(() => oldHelpers.every((pid) => stateOf(pid)?.ppid !== app.pid), {
    what: "the old run's web engine helpers gone",
  });
  assert.deepEqual(childPids(app.pid).filter((pid) => stateOf(pid)?.state === "Z"), [], "zombie children");

  // The game's stop closes the companion taken back, like any other.
  running.stop();
  await waitFor(() => processesNamed(companionName).length === 0, { what: "the companion closed at the stop" });
  await waitFor(() => sessionRows(game.id).every((row) => row.ended_at), { what: "the new run's session closed" });
  assert.equal(sessionRows(game.id).length, 2, "one session per run");
});

test("a quit signal closes the open session, and what a killed run left open the next start closes", async () => {
  const gameName = `e2eq${process.pid}`.slice(0, 15);
  const running = spawnFakeGame(gameName);
  let program = launchProgram();
  // Added beside the running program, as another writer of the database
  // would: the monitor reads the games at every pass.
  const gameId = await waitFor(() => {
    if (!existsSync(join(dataDir, "data.db"))) return null;
    const out = execFileSync("sqlite3", ["-cmd", ".timeout 5000", join(dataDir, "data.db"),
      `INSERT INTO games (name, exe_name) VALUES ('Quit Racer', '${gameName}') RETURNING id`], { encoding: "utf8" });
    return Number(out.trim());
  }, { what: "the game stored" });
  const openRow = (count) => waitFor(() => {
    const rows = sessionRows(gameId);
    return rows.length === count && rows[count - 1].ended_at === null && rows;
  }, { timeoutMs: 20000, what: `session ${count} open` });
  await openRow(1);

  // A log-out's SIGTERM: the program ends by it, as Quit would.
  const asked = Date.now();
  program.child.kill("SIGTERM");
  assert.equal((await exitOf(program, 10000)).signal, "SIGTERM", "ended by the signal");
  const [first] = sessionRows(gameId);
  assert.ok(first.ended_at, "the session closed by the signal");
  const ended = utcMs(first.ended_at);
  assert.ok(ended >= asked - 1500 && ended <= Date.now() + 1500, `its end (${first.ended_at}) at the signal`);
  assert.equal(first.duration_secs, Math.round((ended - utcMs(first.started_at)) / 1000), "its duration");
  for (const file of ["data.db-wal", "data.db-shm"]) assert.ok(!existsSync(join(dataDir, file)), `no ${file} left`);

  // The next start opens a new session for the game still running; then a
  // kill -9 ends that run with no word.
  program = launchProgram();
  await openRow(2);
  const killed = Date.now();
  program.child.kill("SIGKILL");
  await exitOf(program, 10000);
  assert.equal(sessionRows(gameId)[1].ended_at, null, "left open by the killed run");

  // The start closes it before its window exists.
  program = launchProgram();
  const rows = await waitFor(() => {
    const all = sessionRows(gameId);
    return all[1].ended_at !== null && all;
  }, { what: "the killed run's session closed" });
  const second = utcMs(rows[1].ended_at);
  assert.ok(second <= killed + 1500 && second >= killed - 61000, `the killed run's session (${rows[1].ended_at}) ends within a minute before the kill`);
  assert.ok(second >= utcMs(rows[1].started_at), "not before its start");
  assert.equal(rows[1].duration_secs, Math.round((second - utcMs(rows[1].started_at)) / 1000), "its duration");
  running.stop();
});

await run();
