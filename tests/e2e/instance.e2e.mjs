// One running program per data folder: a second start shows the first one's
// window and leaves with 0, so one play is one session and every companion
// runs once; without a shared bus the folder's lock turns the second away.
// The data folder is the user's alone.
import { spawnSync } from "node:child_process";
import { chmodSync, chownSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  activateTray, assert, companionProgram, dataDir, exitOf, launchProgram, onCleanup, processesNamed, run, spawnFakeGame,
  startProgram, test, waitFor, workDir,
} from "./lib/harness.mjs";

const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" };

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

test("a lock file that cannot be used still keeps a second program out", async () => {
  const lockFile = join(dataDir, "instance.lock");
  onCleanup(() => rmSync(lockFile, { recursive: true, force: true }));
  writeFileSync(join(workDir, "elsewhere"), "");
  const spoil = [
    ["a link to a file", () => symlinkSync(join(workDir, "elsewhere"), lockFile)],
    ["a dangling link", () => symlinkSync(join(workDir, "nowhere"), lockFile)],
    ["a folder", () => mkdirSync(lockFile)],
  ];
  for (const [label, plant] of spoil) {
    rmSync(lockFile, { recursive: true, force: true });
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    plant();
    const first = launchProgram({ env: { ...NO_BUS, SPDLOG_LEVEL: "warn" } });
    // Its warning about the file: by then it holds what it can of the folder.
    await waitFor(() => first.output().includes(lockFile), { what: `the first program's warning (${label})` });
    const second = launchProgram({ env: NO_BUS });
    assert.equal((await exitOf(second)).code, 0, `exit status (${label})`);
    assert.equal(second.output(), "Tovrin is already running\n", `output (${label})`);
    assert.match(first.output(), /the lock on the data folder itself guards it/, `the warning (${label})`);
    assert.equal(first.child.exitCode, null, `the first program runs on (${label})`);
    // Once the file is usable again, the folder's lock still counts.
    rmSync(lockFile, { recursive: true, force: true });
    const third = launchProgram({ env: NO_BUS });
    assert.equal((await exitOf(third)).code, 0, `exit status with the file usable again (${label})`);
    assert.equal(third.output(), "Tovrin is already running\n", `output with the file usable again (${label})`);
    first.child.kill("SIGKILL");
    await first.exited;
  }
});

test("a second start says so when the running program does not answer", async () => {
  const first = launchProgram();
  await waitFor(() => holdsFolder(first.child.pid), { what: "the first program holding the folder" });
  process.kill(first.child.pid, "SIGSTOP");
  onCleanup(() => {
    try {
      process.kill(first.child.pid, "SIGCONT");
    } catch {
      /* gone */
    }
  });
  const started = Date.now();
  const second = launchProgram();
  const { code } = await exitOf(second, 40000);
  assert.equal(code, 0, "exit status");
  assert.equal(second.output(), "Tovrin is already running but is not answering\n", "output");
  assert.ok(Date.now() - started >= 14000, `it waited for an answer (${Date.now() - started} ms)`);
});

// The hard and soft descriptor limits of a process.
function openFileLimits(pid) {
  const [, soft, hard] = readFileSync(`/proc/${pid}/limits`, "utf8").match(/^Max open files\s+(\S+)\s+(\S+)/m);
  return { soft, hard };
}

test("companions and games start with the descriptor limit the program was given", async () => {
  const { hard } = openFileLimits(process.pid);
  const given = String(Math.min(1024, Math.floor(Number(hard) / 2)));
  const app = await startProgram({ wrapper: ["prlimit", `--nofile=${given}:${hard}`, "--"] });
  assert.deepEqual(openFileLimits(app.pid), { soft: hard, hard }, "the program's own limit, raised");

  const name = `e2el${process.pid}`.slice(0, 15);
  const companionName = `e2em${process.pid}`.slice(0, 15);
  // launch_game passes no arguments: a script starts the stand-in game.
  const quickName = `e2eq${process.pid}`.slice(0, 15);
  const quickProgram = companionProgram(quickName);
  const quick = join(workDir, "games", "quick-start");
  mkdirSync(join(workDir, "games"), { recursive: true });
  writeFileSync(quick, `#!/bin/sh\nexec '${quickProgram}' 600\n`, { mode: 0o755 });
  const game = await app.invoke("add_game", { game: { name: "Limit Racer", exe_name: name, auto_launch: true } });
  const companion = await app.invoke("add_companion", {
    companion: { name: "Limit Dash", exe_path: companionProgram(companionName), args: "600" },
  });
  await app.invoke("add_game_companion", {
    gc: { game_id: game.id, companion_id: companion.id, launch_delay: 0, auto_close: true, enabled: true },
  });
  const quickGame = await app.invoke("add_game", { game: { name: "Quick", exe_name: quickName, exe_path: quick } });

  spawnFakeGame(name);
  const [companionPid] = await waitFor(() => processesNamed(companionName).length > 0 && processesNamed(companionName), {
    timeoutMs: 20000,
    what: "the companion running",
  });
  assert.deepEqual(openFileLimits(companionPid), { soft: given, hard }, "the companion's limit");
  assert.equal(await app.invoke("launch_game", { id: quickGame.id }), true, "launch_game");
  const [quickPid] = await waitFor(() => processesNamed(quickName).length > 0 && processesNamed(quickName), {
    what: "the game started from the program",
  });
  assert.deepEqual(openFileLimits(quickPid), { soft: given, hard }, "the game's limit");
});

test("the browser and file manager the opener starts get the descriptor limit the program was given", async () => {
  const { hard } = openFileLimits(process.pid);
  const given = String(Math.min(1024, Math.floor(Number(hard) / 2)));
  // The desktop's handler for web addresses and folders: a script that notes
  // what it was given to open and its own limit.
  const opened = join(workDir, "opened.txt");
  const handler = join(workDir, "e2e-handler.sh");
  writeFileSync(handler, `#!/bin/sh\nsoft=$(sed -n 's/^Max open files *\\([^ ]*\\).*/\\1/p' /proc/self/limits)\necho "$1 $soft" >> '${opened}'\n`,
    { mode: 0o755 });
  const applications = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, "e2e-handler.desktop"),
    `[Desktop Entry]\nType=Application\nName=E2E Handler\nExec=${handler} %u\nMimeType=x-scheme-handler/https;inode/directory;\n`);
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(process.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=e2e-handler.desktop\ninode/directory=e2e-handler.desktop\n");

  const app = await startProgram({ wrapper: ["prlimit", `--nofile=${given}:${hard}`, "--"] });
  assert.equal(await app.invoke("plugin:opener|open_url", { url: "https://example.org/" }), null, "open_url");
  assert.equal(await app.invoke("plugin:opener|open_path", { path: dataDir }), null, "open_path");
  const lines = await waitFor(() => {
    try {
      const text = readFileSync(opened, "utf8").trim().split("\n");
      return text.length === 2 && text;
    } catch {
      return false;
    }
  }, { what: "both handlers started" });
  assert.deepEqual(lines.sort(), [`${dataDir} ${given}`, `https://example.org/ ${given}`].sort(), "what each opened, and its limit");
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

// A mount namespace of its own with an empty read-only file system at `dir`,
// as the program's wrapper; none where this machine allows no such mount.
function readOnlyMountAt(dir) {
  const namespace = process.getuid() === 0 ? ["unshare", "--mount"] : ["unshare", "--mount", "--map-root-user"];
  const wrapper = [...namespace, "sh", "-c", 'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"', dir];
  return spawnSync(wrapper[0], [...wrapper.slice(1), "true"]).status === 0 ? wrapper : null;
}

test("a data folder that cannot be made ends start-up with 101 and the system's reason", async () => {
  const file = join(workDir, "data-is-a-file");
  writeFileSync(file, "x");
  const taken = join(workDir, "tovrin-is-a-file");
  mkdirSync(taken);
  writeFileSync(join(taken, "tovrin"), "x");
  const cases = [
    ["XDG_DATA_HOME names a file", { env: { XDG_DATA_HOME: file } }, "Not a directory"],
    ["a file takes the folder's name", { env: { XDG_DATA_HOME: taken } }, "File exists"],
  ];
  const readOnly = join(workDir, "read-only");
  mkdirSync(readOnly);
  const wrapper = readOnlyMountAt(readOnly);
  if (wrapper) cases.push(["a read-only file system", { env: { XDG_DATA_HOME: readOnly }, wrapper }, "Read-only file system"]);
  else console.log("# no read-only mount can be made here: that case is left out");
  for (const [label, options, reason] of cases) {
    const program = launchProgram(options);
    const { code } = await exitOf(program, 15000);
    assert.equal(code, 101, `exit status (${label})`);
    assert.equal(program.output(), `Failed to initialize database: Could not create app data directory: ${reason}\n`, label);
  }
});

await run();
