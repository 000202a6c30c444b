// One running program per data folder: a second start shows the first one's
// window and leaves with 0, so one play is one session and every companion
// runs once; without a shared bus the folder's lock turns the second away.
// The data folder is the user's alone.
import { chmodSync, chownSync, copyFileSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import {
  activateTray, assert, dataDir, launchProgram, onCleanup, processesNamed, run, sleep, spawnFakeGame, startProgram, test, waitFor,
  workDir,
} from "./lib/harness.mjs";

const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" };

async function exitOf(program, ms = 30000) {
  return Promise.race([program.exited, sleep(ms).then(() => ({ code: "still running" }))]);
}

// A stand-in companion program: a copy of `sleep` under its own name.
function companionProgram(name) {
  const dir = join(workDir, "companions");
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, name);
  copyFileSync("/bin/sleep", exe);
  chmodSync(exe, 0o755);
  // Companions live on after the program: end them after the test.
  onCleanup(() => {
    for (const pid of processesNamed(name)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* gone */
      }
    }
  });
  return exe;
}

test("a second start shows the first window and leaves with 0", async () => {
  const app = await startProgram();
  // Hidden as the tray's left click hides it (closing minimises where no tray shows the icon).
  await activateTray();
  await waitFor(async () => !(await app.visible()), { what: "the window hidden" });

  const quiet = launchProgram();
  const { code } = await exitOf(quiet);
  assert.equal(code, 0, "exit status of the second start");
  assert.equal(quiet.output(), "", "the second start prints nothing by default");
  await waitFor(() => app.visible(), { what: "the first window shown again" });

  await activateTray(app.pid);
  await waitFor(async () => !(await app.visible()), { what: "the window hidden again" });
  const logged = launchProgram({ env: { SPDLOG_LEVEL: "info" } });
  assert.equal((await exitOf(logged)).code, 0, "exit status with info logging");
  const lines = logged.output().trim().split("\n");
  assert.equal(lines.length, 1, `one log line (${JSON.stringify(lines)})`);
  assert.match(lines[0], /^(\[[^\]]*\] )?\[info\] tovrin::app: Tovrin is already running: /, "the line");
  await waitFor(() => app.visible(), { what: "the first window shown by the logged start" });
  assert.equal((await app.invoke("get_app_info")).name, "Tovrin", "the first program still answers");
});

test("one session per play and one copy of each companion after a second start", async () => {
  const app = await startProgram();
  const name = `e2eg${process.pid}`.slice(0, 15);
  const companionName = `e2ec${process.pid}`.slice(0, 15);
  const game = await app.invoke("add_game", { game: { name: "Single Racer", exe_name: name, auto_launch: true } });
  const companion = await app.invoke("add_companion", {
    companion: { name: "Single Dash", exe_path: companionProgram(companionName), args: "600" },
  });
  await app.invoke("add_game_companion", {
    gc: { game_id: game.id, companion_id: companion.id, launch_delay: 0, auto_close: true, enabled: true },
  });
  await app.listen("game-started");

  const second = launchProgram();
  assert.equal((await exitOf(second)).code, 0, "exit status of the second start");
  spawnFakeGame(name);
  await waitFor(async () => (await app.events("game-started")).length > 0, { timeoutMs: 20000, what: "game-started" });
  await waitFor(() => processesNamed(companionName).length > 0, { timeoutMs: 20000, what: "the companion running" });
  // The status lists the companion once launched: the first program's pass is done.
  await waitFor(
    async () => {
      const status = (await app.invoke("get_status")).find((s) => s.game_id === game.id);
      return status && status.companion_statuses.some((c) => c.status === "running");
    },
    { what: "the companion in the game's status" },
  );
  assert.equal(processesNamed(companionName).length, 1, "copies of the companion");
  assert.equal((await app.events("game-started")).length, 1, "game-started events");
  const sessions = await app.invoke("get_sessions", { gameId: game.id, limit: 10 });
  assert.equal(sessions.length, 1, "sessions of the play");
});

// True once `pid` holds the data folder's lock (the lock file names its holder).
function holdsFolder(pid) {
  try {
    return readFileSync(join(dataDir, "instance.lock"), "utf8").trim() === String(pid);
  } catch {
    return false;
  }
}

test("a start right after the program was killed takes over the folder", async () => {
  const app = await startProgram();
  await waitFor(() => holdsFolder(app.pid), { what: "the first program holding the folder" });
  process.kill(app.pid, "SIGKILL");
  // The bus may still list the name of the killed program for a moment.
  const next = launchProgram();
  await waitFor(() => holdsFolder(next.child.pid), { what: "the new start holding the folder" });
  assert.equal(next.child.exitCode, null, "the new start runs");
});

test("without a session bus a second start finds the folder locked", async () => {
  const first = launchProgram({ env: NO_BUS });
  await waitFor(() => holdsFolder(first.child.pid), { what: "the first program holding the folder" });
  for (const [label, env] of [["no bus", NO_BUS], ["another bus", {}]]) {
    const second = launchProgram({ env });
    const { code } = await exitOf(second);
    assert.equal(code, 0, `exit status (${label})`);
    assert.equal(second.output(), "Tovrin is already running\n", `output (${label})`);
  }
  assert.equal(first.child.exitCode, null, "the first program runs on");
});

test("the data folder is made for the user alone", async () => {
  const app = await startProgram();
  assert.equal(statSync(dataDir).mode & 0o777, 0o700, "mode of the data folder");
  assert.equal((await app.invoke("get_app_info")).data_dir, dataDir, "the folder in use");
});

test("a data folder others can write to or of another user ends start-up with 101", async () => {
  const cases = [
    ["writable", (dir) => chmodSync(dir, 0o777), /^Failed to initialize database: data folder .* is writable by others \(mode 0777\)$/m],
  ];
  if (process.getuid() === 0) {
    cases.push(["another user's", (dir) => { chmodSync(dir, 0o700); chownSync(dir, 65534, 65534); },
      /^Failed to initialize database: data folder .* belongs to user id 65534, not to the user running Tovrin \(0\)$/m]);
  }
  for (const [label, spoil, message] of cases) {
    const home = join(workDir, `spoiled-${label.replace(/\W/g, "")}`);
    mkdirSync(join(home, "tovrin"), { recursive: true });
    spoil(join(home, "tovrin"));
    const program = launchProgram({ env: { XDG_DATA_HOME: home } });
    const { code } = await exitOf(program, 15000);
    assert.equal(code, 101, `exit status (${label})`);
    assert.match(program.output(), message, `message (${label})`);
  }
});

await run();
