// Launch delays on the real program hold up nothing else: a game that ends
// while its companions still wait is seen stopped at once, its session is its
// run, the waiting companion never starts and the one started is closed; and
// the page's requests are answered while a "Launch all" waits.
import { POST_TO_PROGRAM, assert, companionProgram, processesNamed, sleep, spawnFakeGame, startMainWindow, test, run, waitFor } from "./lib/harness.mjs";

// Names of this run's own: the monitor sees every process on the machine, and
// the kernel keeps 15 bytes of a name.
const tag = String(process.pid % 100000);
const GAME_EXE = `stint${tag}.exe`;

/** A companion of a stand-in program under `name`, staying 10 minutes. */
async function companion(app, name) {
  return app.invoke("add_companion", { companion: { name, exe_path: companionProgram(name), args: "600" } });
}

const nowPlaying = (app) => app.script("return !!document.querySelector('[data-testid=now-playing]')");

test("a game that ends while a delay waits is stopped at once, and the delayed companion never starts", async () => {
  const app = await startMainWindow({ env: { SPDLOG_LEVEL: "info" } });
  const game = await app.invoke("add_game", { game: { name: "Stint", exe_name: GAME_EXE, auto_launch: true } });
  const overlay = await companion(app, `ovl${tag}`);
  const late = await companion(app, `late${tag}`);
  await app.invoke("add_game_companion", { gc: { game_id: game.id, companion_id: overlay.id, launch_delay: 0, auto_close: true } });
  await app.invoke("add_game_companion", { gc: { game_id: game.id, companion_id: late.id, launch_delay: 60, auto_close: true } });
  await app.reload();

  const stand_in = spawnFakeGame(GAME_EXE);
  await waitFor(() => nowPlaying(app), { what: "the now-playing bar" });
  await waitFor(() => processesNamed(overlay.name).length === 1, { what: "the overlay started" });
  // The player's 8 s stint.
  const started = Date.now();
  await sleep(8000);
  stand_in.stop();
  const ended = Date.now();
  await waitFor(async () => !(await nowPlaying(app)), { what: "the page showing the game stopped", timeoutMs: 5000 });
  await waitFor(() => processesNamed(overlay.name).length === 0, { what: "the overlay closed", timeoutMs: 5000 });

  const [session] = await app.invoke("get_sessions", { gameId: game.id, limit: 10 });
  assert.ok(session && session.ended_at, "the session is closed");
  assert.ok(Math.abs(session.duration_secs - (ended - started) / 1000) <= 3, `session of ${session.duration_secs} s for an 8 s run`);
  // The overlay's process is gone a moment before its close returns and marks it idle.
  let status;
  await waitFor(
    async () => {
      [status] = (await app.invoke("get_status")).filter((s) => s.game_id === game.id);
      return !status.running && status.companion_statuses.every((c) => c.status === "idle" && c.pid === null);
    },
    { what: "the game stopped with its companions idle", timeoutMs: 5000 },
  );
  // The run ended with the stop, so nothing of it is left to start later.
  await waitFor(() => app.log().includes(`Auto-launch for game_id=${game.id} cancelled after 1 of 2 link(s)`), {
    what: "the run cancelled",
    timeoutMs: 5000,
  });
  assert.deepEqual(processesNamed(late.name), [], "the delayed companion never started");
});

test("requests of the page are answered while a Launch all waits its delay", async () => {
  const app = await startMainWindow({ env: { SPDLOG_LEVEL: "info" } });
  const game = await app.invoke("add_game", { game: { name: "Waiting", exe_name: `wait${tag}.exe`, auto_launch: false } });
  const late = await companion(app, `wlate${tag}`);
  await app.invoke("add_game_companion", { gc: { game_id: game.id, companion_id: late.id, launch_delay: 30, auto_close: true } });

  // All from the page, as its clicks and polls go: the launch, then a
  // get_status every 300 ms; each answer's time after the launch was posted.
  const timings = await app.driver.executeAsyncScript(`
    const [gameId, done] = arguments;
    const key = window.__TOVRIN_INTERNALS__.invokeKey;
    ${POST_TO_PROGRAM}
    const post = (cmd, args) => postToProgram(JSON.stringify({ cmd, key, args }));
    const t0 = performance.now();
    const status = [];
    let launchAt = null;
    post("launch_all_companions", { gameId }).then(() => {
      launchAt = performance.now() - t0;
      done({ launchAt, status });
    });
    for (let i = 0; i < 10; i++) {
      setTimeout(() => {
        const sent = performance.now();
        post("get_status", {}).then(() => status.push({ sent: sent - t0, answered: performance.now() - t0 }));
      }, 300 * i);
    }`, game.id);
  assert.equal(timings.status.length, 10, "every get_status answered before the launch");
  for (const s of timings.status) assert.ok(s.answered < timings.launchAt, JSON.stringify(timings));
  const slowest = Math.max(...timings.status.map((s) => s.answered - s.sent));
  console.log(`get_status while Launch all waits 30 s: slowest answer ${slowest.toFixed(1)} ms; launch answered after ${(timings.launchAt / 1000).toFixed(1)} s`);
  assert.ok(timings.launchAt >= 29000, "the launch answers when its delay has passed");
  await waitFor(() => processesNamed(late.name).length === 1, { what: "the companion started by the launch" });
  for (const pid of processesNamed(late.name)) process.kill(pid, "SIGKILL");
});

await run();
