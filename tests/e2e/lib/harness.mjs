// Helpers for end-to-end tests of the real program (run by ../run-e2e.sh,
// which provides the display, the D-Bus session and fresh XDG folders).
//
//   import { test, run, startProgram } from "./lib/harness.mjs";
//   test("round trip", async () => {
//     const app = await startProgram();
//     const info = await app.invoke("get_app_info");
//     ...
//   });
//   await run();
import { execFile, spawn } from "node:child_process";
import { copyFileSync, chmodSync, mkdirSync, readFileSync, readdirSync, realpathSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { join } from "node:path";
import { promisify } from "node:util";

const sourceDir = process.env.TOVRIN_SOURCE_DIR;
const require = createRequire(join(sourceDir, "ui", "package.json"));
const { Builder } = require("selenium-webdriver");

export const programPath = process.env.TOVRIN_BIN;
/** The version the program was built with (project() in CMakeLists.txt). */
export const programVersion = process.env.TOVRIN_VERSION;
export const workDir = process.env.TOVRIN_E2E_WORK;
export const dataDir = join(process.env.XDG_DATA_HOME, "tovrin");
export const screenshotDir = process.env.TOVRIN_SCREENSHOTS;
/**
 * The environment of the other programs whose texts a test reads (gdbus, xprop, ...): one locale
 * whatever the machine's, or none at all on a minimal install, where gdbus writes "…" as an escape.
 */
export const toolEnv = { ...process.env, LC_ALL: "C.UTF-8" };
const execFile_ = promisify(execFile);
const run_ = (file, args, options = {}) => execFile_(file, args, { env: toolEnv, ...options });
const cleanups = [];
// The program started last: the tray helpers talk to its item.
let currentPid = null;

/** Pids of the children of a process. */
export function childPids(pid) {
  const out = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    /* gone */
  }
  return out;
}

function killTree(pid, killed = []) {
  for (const child of childPids(pid)) killTree(child, killed);
  try {
    process.kill(pid, "SIGKILL");
    killed.push(pid);
  } catch {
    /* gone */
  }
  return killed;
}

// True once the process has ended (gone, or a zombie: its files are closed).
function ended(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return /^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return true;
  }
}

// Kills a process tree and waits until every process in it has ended, so the
// next test's program finds the data folder's lock and bus name free.
async function killTreeAndWait(pid) {
  const killed = killTree(pid);
  await waitFor(() => killed.every(ended), { timeoutMs: 10000, what: `the end of process ${pid} and its children` });
}

/** Pids of the live processes whose name (comm) is `name`. */
export function processesNamed(name) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() === name && !ended(Number(entry))) out.push(Number(entry));
    } catch {
      /* gone */
    }
  }
  return out;
}

/** Registers a clean-up step, run (last first) after every test. */
export function onCleanup(fn) {
  cleanups.push(fn);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Ends a WebDriver session. Newer WebKitWebDriver (2.54) waits on the end of a
// session for the program to close its view, which this program never does
// (closing hides it to the tray): it is given a few seconds, then the clean-up
// goes on and ends the processes itself.
async function endSession(driver) {
  let ended = false;
  driver.quit().catch(() => {}).finally(() => (ended = true));
  await waitFor(() => ended, { timeoutMs: 5000, intervalMs: 50, what: "the WebDriver session's end" }).catch(() => {});
}

/** Polls `fn` until it returns a truthy value; throws after `timeoutMs`. */
export async function waitFor(fn, { timeoutMs = 15000, intervalMs = 100, what = "condition" } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

/**
 * Script for the page: postToProgram(text) sends text to the program's
 * "tovrin" handler as the page's bridge does (ui/src/shell/programChannel.ts:
 * a "tovrin-post" event on the document, the relay's "tovrin-reply" event
 * back) and resolves with the reply.
 */
export const POST_TO_PROGRAM = `
  const postToProgram = (text) => new Promise((resolve) => {
    // Far from the page's own ids, which count up from 1.
    const id = 1e9 + Math.floor(Math.random() * 1e9);
    const onReply = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id !== id) return;
      document.removeEventListener("tovrin-reply", onReply);
      resolve(answer.reply);
    };
    document.addEventListener("tovrin-reply", onReply);
    document.dispatchEvent(new CustomEvent("tovrin-post", { detail: JSON.stringify({ to: "tovrin", id, text }) }));
  });
`;

// The page-side request, the same message the page's bridge sends.
const INVOKE_SCRIPT = `
  const [cmd, args, keyOverride, timeoutMs, done] = arguments;
  ${POST_TO_PROGRAM}
  if (!window.__TOVRIN_INTERNALS__) return done({ transport: "no bridge" });
  const key = keyOverride === null ? window.__TOVRIN_INTERNALS__.invokeKey : keyOverride;
  const message = key === "<omit>" ? { cmd, args } : { cmd, key, args };
  let settled = false;
  const timer = setTimeout(() => { if (!settled) { settled = true; done({ noAnswer: true }); } }, timeoutMs);
  postToProgram(JSON.stringify(message)).then(
    (raw) => { if (!settled) { settled = true; clearTimeout(timer); done({ raw }); } },
    (e) => { if (!settled) { settled = true; clearTimeout(timer); done({ transport: String(e) }); } });
`;

/** Thrown by `invoke` when the program rejects a call; `.value` is the rejection as sent. */
export class CommandError extends Error {
  constructor(value) {
    super(typeof value === "string" ? value : JSON.stringify(value));
    this.value = value;
  }
}

/**
 * Starts the program with --automation under WebKitWebDriver and opens a
 * session on its window. Stopped after the test. `wrapper` is a command that
 * runs the driver (its words before the driver's name); the program inherits
 * what it sets, e.g. limits.
 */
export async function startProgram({ args = [], env = {}, wrapper = [] } = {}) {
  const port = await freePort();
  // The program's log reaches the driver's error output: kept for `app.log()`, and passed on.
  const [driverFile, ...driverArgs] = [...wrapper, "WebKitWebDriver", `--port=${port}`];
  const driverProcess = spawn(driverFile, driverArgs, {
    stdio: ["ignore", "inherit", "pipe"],
    env: { ...process.env, ...env },
  });
  let log = "";
  driverProcess.stderr.on("data", (d) => {
    log += d;
    process.stderr.write(d);
  });
  onCleanup(async () => {
    await killTreeAndWait(driverProcess.pid);
    currentPid = null;
  });
  const server = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${server}/status`)).ok, { what: "WebKitWebDriver" });
  const capabilities = {
    browserName: "Tovrin",
    "webkitgtk:browserOptions": { binary: programPath, args: ["--automation", ...args] },
  };
  const driver = await new Builder().usingServer(server).withCapabilities(capabilities).build();
  onCleanup(() => endSession(driver));
  await driver.manage().setTimeouts({ script: 60000 });
  const program = realpathSync(programPath);
  const pid = await waitFor(
    () =>
      childPids(driverProcess.pid).find((p) => {
        try {
          return realpathSync(`/proc/${p}/exe`) === program;
        } catch {
          return false;
        }
      }),
    { what: "the program's process" },
  );
  currentPid = pid;
  const app = new ProgramSession(driver, pid, () => log);
  await waitFor(() => app.script("return !!(window.__TOVRIN_INTERNALS__ && document.getElementById('root'))"), {
    what: "the page",
  });
  return app;
}

/**
 * The program past the setup wizard (startProgram's options), its page
 * reloaded so it reads the setting again, up to its title bar.
 */
export async function startMainWindow(options = {}) {
  const app = await startProgram(options);
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  await app.reload();
  await waitFor(() => app.script("return !!document.querySelector('[aria-label=\"Minimize\"]')"), {
    what: "the title bar",
  });
  return app;
}

/**
 * As startProgram, but the program runs on its own, with the engine's remote
 * inspector, and WebKitWebDriver connects to it (--target). The driver ends a
 * session when the page's web process ends; `app.reconnect()` then opens a
 * new one on the page that came back.
 */
export async function startProgramAttached({ args = [], env = {} } = {}) {
  const inspector = await freePort();
  const port = await freePort();
  let log = "";
  const program = spawn(programPath, ["--automation", ...args], {
    stdio: ["ignore", "inherit", "pipe"],
    env: { ...process.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
  });
  program.stderr.on("data", (d) => {
    log += d;
    process.stderr.write(d);
  });
  onCleanup(async () => {
    await killTreeAndWait(program.pid);
    currentPid = null;
  });
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  onCleanup(() => killTreeAndWait(driverProcess.pid));
  const server = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${server}/status`)).ok, { what: "WebKitWebDriver" });
  const connect = async () => {
    const driver = await new Builder().usingServer(server).withCapabilities({ browserName: "Tovrin" }).build();
    await driver.manage().setTimeouts({ script: 60000 });
    return driver;
  };
  currentPid = program.pid;
  const first = await waitFor(connect, { what: "a WebDriver session on the program" });
  const app = new ProgramSession(first, program.pid, () => log, connect);
  onCleanup(() => endSession(app.driver));
  await app.waitForPage();
  return app;
}

export class ProgramSession {
  constructor(driver, pid, log = () => "", connect = null) {
    this.driver = driver;
    /** The program's process id. */
    this.pid = pid;
    this.logText = log;
    this.connect = connect;
  }

  /** Waits for the page and its bridge. */
  waitForPage() {
    return waitFor(() => this.script("return !!(window.__TOVRIN_INTERNALS__ && document.getElementById('root'))"), {
      what: "the page",
    });
  }

  /**
   * A new session on the page of a program from startProgramAttached, after
   * its web process ended; a session opened while the page is still gone is
   * ended by the driver, and the next one tried.
   */
  async reconnect({ timeoutMs = 30000 } = {}) {
    await waitFor(
      async () => {
        await endSession(this.driver);
        this.driver = await this.connect();
        return this.script("return !!(window.__TOVRIN_INTERNALS__ && document.getElementById('root'))");
      },
      { what: "a session on the page that came back", timeoutMs, intervalMs: 100 },
    );
  }

  /** What the program (and the driver) wrote to the error output so far. */
  log() {
    return this.logText();
  }

  /** Runs script in the page and returns its value. */
  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  /**
   * Reloads the page and waits for the new one. The reload is scheduled, since
   * a script call that unloads its own page is never answered; a marker on the
   * old page tells the two apart.
   */
  async reload() {
    await this.script("window.__e2eOldPage = true; setTimeout(() => location.reload(), 50);");
    await waitFor(() => this.script("return window.__e2eOldPage !== true && !!window.__TOVRIN_INTERNALS__;"), {
      what: "the reloaded page",
    });
  }

  /**
   * Sends a raw request; answers {raw}, {noAnswer:true} or {transport}.
   * `key`: null = this run's invoke key, "<omit>" = no key, else that text.
   */
  async send(cmd, args = {}, { key = null, timeoutMs = 30000 } = {}) {
    return this.driver.executeAsyncScript(INVOKE_SCRIPT, cmd, args, key, timeoutMs);
  }

  /** Calls a command as the page does; resolves with its value, throws CommandError with its rejection. */
  async invoke(cmd, args = {}) {
    const answer = await this.send(cmd, args);
    if (answer.transport || answer.noAnswer) throw new Error(`no answer to ${cmd}: ${JSON.stringify(answer)}`);
    const envelope = JSON.parse(answer.raw);
    if (envelope.ok) return envelope.value ?? null;
    throw new CommandError(envelope.error);
  }

  /** The rejection text of a call that must fail. */
  async invokeError(cmd, args = {}) {
    try {
      const value = await this.invoke(cmd, args);
      throw new Error(`${cmd} answered ${JSON.stringify(value)} instead of failing`);
    } catch (e) {
      if (e instanceof CommandError) return e.value;
      throw e;
    }
  }

  /**
   * Subscribes to an app-wide event from the page; the events received are
   * read back with `events(name)`.
   */
  async listen(name) {
    await this.script(`
      if (!window.__e2eEvents) {
        window.__e2eEvents = [];
        const original = window.__TOVRIN_IPC__.dispatch;
        window.__TOVRIN_IPC__.dispatch = (handler, event) => {
          if (handler >= 900000) window.__e2eEvents.push(event);
          else original(handler, event);
        };
        window.__e2eNextHandler = 900000;
      }`);
    const handler = await this.script("return window.__e2eNextHandler++;");
    return this.invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler });
  }

  /** Events received by `listen` subscriptions, optionally of one name. */
  async events(name) {
    const all = (await this.script("return window.__e2eEvents || [];")) ?? [];
    return name ? all.filter((e) => e.event === name) : all;
  }

  /** True while the window is shown (the page reports itself visible). */
  async visible() {
    return this.script("return document.visibilityState === 'visible';");
  }

  /** Saves a screenshot of the display (the window on it) into the screenshot folder; answers its path. */
  async screenshot(name) {
    return screenshot(name);
  }
}

/**
 * Saves a screenshot of the whole virtual display as <screenshot folder>/<name>.png:
 * Xvfb's through ImageMagick, the Wayland desktop's through grim.
 * (WebDriver's own screenshot waits for a compositor that Xvfb does not have.)
 */
export async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  const file = join(screenshotDir, `${name}.png`);
  if (process.env.WAYLAND_DISPLAY) await run_("grim", [file]);
  else await run_("import", ["-window", "root", file]);
  return file;
}

// True once the page has settled: its fonts loaded and no transition or
// animation that ends still running (a running status dot pulses forever).
const SETTLED_SCRIPT = `
  if (document.fonts.status !== "loaded") return false;
  return document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity);
`;

// Resolves after the page's next frames: the change painted, and the engine
// handing that frame to the window.
const FRAMES_SCRIPT = `
  const done = arguments[0];
  requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));
`;

/** Screenshots the display once the page has settled and painted the change; logs the file's path. */
export async function shot(app, name) {
  await waitFor(() => app.script(SETTLED_SCRIPT), { what: `the page settled for ${name}`, intervalMs: 20, timeoutMs: 5000 });
  await app.driver.executeAsyncScript(FRAMES_SCRIPT);
  console.log(`# screenshot ${await app.screenshot(name)}`);
}

/**
 * Starts the program directly (no WebDriver), e.g. to see its exit status;
 * `wrapper` is a command that runs it (its words before the program's path).
 * Answers {child, exited: Promise<{code, signal}>, output()}.
 */
export function launchProgram({ args = [], env = {}, wrapper = [] } = {}) {
  const [file, ...rest] = [...wrapper, programPath, ...args];
  const child = spawn(file, rest, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  currentPid = child.pid;
  onCleanup(async () => {
    if (child.exitCode === null && child.signalCode === null) await killTreeAndWait(child.pid);
    currentPid = null;
  });
  return { child, exited, output: () => output };
}

/** How a program from launchProgram ended ({code, signal}), or {code: "still running"} after `ms`. */
export async function exitOf(program, ms = 30000) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve({ code: "still running" }), ms)));
  try {
    return await Promise.race([program.exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

// The stand-in programs are copies of `sleep`: the process list shows each
// under the name of its copy.
function sleepCopy(folder, name) {
  const dir = join(workDir, folder);
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, name);
  copyFileSync("/bin/sleep", exe);
  chmodSync(exe, 0o755);
  return exe;
}

/**
 * A stand-in companion program named `name`; answers its path. Companions
 * live on after the program that started them: those still running are ended
 * after the test.
 */
export function companionProgram(name) {
  onCleanup(() => {
    for (const pid of processesNamed(name)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* gone */
      }
    }
  });
  return sleepCopy("companions", name);
}

/**
 * Starts a stand-in game: a copy of `sleep` named `name`, so the process list
 * shows that name. Killed after the test.
 */
export function spawnFakeGame(name) {
  const exe = sleepCopy("games", name);
  const child = spawn(exe, ["600"], { stdio: "ignore" });
  onCleanup(() => child.kill("SIGKILL"));
  return { child, path: exe, stop: () => child.kill("SIGTERM") };
}

/** The bus name of the tray item of the program `pid`, by default the one started last (waits for it). */
export async function trayBusName(pid = currentPid) {
  if (!pid) throw new Error("no program is running");
  const name = `org.kde.StatusNotifierItem-${pid}-1`;
  return waitFor(
    async () => {
      const { stdout } = await run_("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus",
        "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]);
      return stdout.includes(`'${name}'`) && name;
    },
    { what: "the tray item on the bus" },
  );
}

/** Reads one tray item property (gdbus text form). */
export async function trayProperty(name) {
  const dest = await trayBusName();
  const { stdout } = await run_("gdbus", ["call", "--session", "--dest", dest, "--object-path", "/StatusNotifierItem",
    "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name], { maxBuffer: 64 << 20 });
  return stdout;
}

/** Clicks a tray menu item over D-Bus: 1 "Open Dashboard", 3 "Check for updates…", 5 "Quit". */
export async function clickTrayItem(id) {
  const dest = await trayBusName();
  await run_("gdbus", ["call", "--session", "--dest", dest, "--object-path", "/MenuBar", "--method",
    "com.canonical.dbusmenu.Event", String(id), "clicked", "<int32 0>", "0"]);
}

/** The menu layout as gdbus prints it. */
export async function trayMenuLayout() {
  const dest = await trayBusName();
  const { stdout } = await run_("gdbus", ["call", "--session", "--dest", dest, "--object-path", "/MenuBar", "--method",
    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"]);
  return stdout;
}

/** A left click on the tray icon (the item's Activate) of the program `pid`, by default the one started last. */
export async function activateTray(pid = currentPid) {
  const dest = await trayBusName(pid);
  await run_("gdbus", ["call", "--session", "--dest", dest, "--object-path", "/StatusNotifierItem", "--method",
    "org.kde.StatusNotifierItem.Activate", "0", "0"]);
}

const tests = [];

/** Declares a test; `fn` may be async. */
export function test(name, fn) {
  tests.push({ name, fn });
}

/** Runs the declared tests one after another; exits 0 when all pass. */
export async function run() {
  let failed = 0;
  // TOVRIN_E2E_ONLY=<text> runs only the tests whose name holds the text.
  const only = process.env.TOVRIN_E2E_ONLY;
  const chosen = only ? tests.filter((t) => t.name.includes(only)) : [...tests];
  tests.length = 0;
  tests.push(...chosen);
  for (const { name, fn } of tests) {
    const started = Date.now();
    try {
      await fn();
      console.log(`ok - ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}\n  ${(e && e.stack) || e}`);
    }
    while (cleanups.length) {
      try {
        await cleanups.pop()();
      } catch {
        /* keep cleaning */
      }
    }
  }
  console.log(`${tests.length - failed}/${tests.length} passed`);
  process.exit(failed ? 1 : 0);
}

/** Plain assertions with readable messages. */
export const assert = {
  equal(actual, expected, what = "value") {
    if (actual !== expected) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  },
  deepEqual(actual, expected, what = "value") {
    const a = JSON.stringify(actual);
    const b = JSON.stringify(expected);
    if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
  },
  ok(value, what = "condition") {
    if (!value) throw new Error(`${what} does not hold`);
  },
  match(text, pattern, what = "text") {
    if (!pattern.test(String(text))) throw new Error(`${what}: ${JSON.stringify(text)} does not match ${pattern}`);
  },
};
