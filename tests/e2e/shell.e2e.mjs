// The shell end to end: bridge, permission check, events from the monitor,
// the window and the tray.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import {
  activateTray, assert, clickTrayItem, dataDir, exitOf, launchProgram, onCleanup, programVersion, run, sleep, spawnFakeGame,
  startProgram, test, toolEnv, trayMenuLayout, trayProperty, waitFor,
} from "./lib/harness.mjs";

test("a command answers from the page", async () => {
  const app = await startProgram();
  const info = await app.invoke("get_app_info");
  assert.deepEqual(info, { name: "Tovrin", version: programVersion, data_dir: dataDir }, "get_app_info");
  assert.equal(await app.invoke("plugin:app|version"), programVersion, "app version");
  const settings = await app.invoke("get_settings");
  assert.equal(settings.theme, "dark", "seeded theme");
  await app.screenshot("shell-start");
});

test("errors come back as plain text", async () => {
  const app = await startProgram();
  assert.equal(await app.invokeError("no_such_command"), "Command no_such_command not found", "unknown command");
  assert.equal(await app.invokeError("get_game_companions", {}), "invalid args `gameId` for command `get_game_companions`: command get_game_companions missing required key gameId",
    "missing key");
  assert.equal(await app.invokeError("plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL", "ACL");
  assert.equal(await app.invokeError("plugin:foo|bar"), "Command plugin:foo|bar not allowed by ACL", "unknown plugin");
  assert.equal(await app.invokeError("plugin:app|name"), "Command plugin:app|name not found", "granted but unanswered");
  assert.equal(await app.invokeError("plugin:opener|open_path", { path: "/" }), "Not allowed to open path /", "opener");
  assert.equal(await app.invokeError("plugin:opener|open_url", { url: "https://example.org", with: "firefox" }),
    "Not allowed to open url https://example.org with firefox", "opener with");
});

test("messages without the invoke key get no answer", async () => {
  const app = await startProgram();
  assert.deepEqual(await app.send("get_settings", {}, { key: "0".repeat(32), timeoutMs: 1500 }), { noAnswer: true }, "wrong key");
  assert.deepEqual(await app.send("get_settings", {}, { key: "<omit>", timeoutMs: 1500 }), { noAnswer: true }, "no key");
  assert.equal((await app.invoke("get_settings")).theme, "dark", "a good request still works");
});

test("the page keeps to its own origin, policy and zoom", async () => {
  // The shell logs each navigation it refuses.
  const app = await startProgram({ env: { SPDLOG_LEVEL: "tovrin::shell=info" } });
  await app.script("window.location.href = 'https://example.org/'");
  await waitFor(() => app.log().includes("navigation refused: https://example.org/"), { what: "the refused navigation" });
  assert.match(await app.script("return location.href"), /^tovrin:\/\/localhost\//, "address");
  const evalBlocked = await app.script("try { eval('1'); return false; } catch (e) { return true; }");
  assert.ok(evalBlocked, "the content security policy refuses eval");
  const ratio = await app.script("return window.devicePixelRatio");
  // A plain key after the two reaches the page once they have been handled.
  await app.script("window.__e2eKeys = []; addEventListener('keydown', (e) => window.__e2eKeys.push(e.key));");
  await app.driver.actions().keyDown("\uE009").sendKeys("=").sendKeys("=").keyUp("\uE009").sendKeys("x").perform();
  await waitFor(() => app.script("return window.__e2eKeys.includes('x')"), { what: "the key after Ctrl+=" });
  assert.equal(await app.script("return window.devicePixelRatio"), ratio, "zoom after Ctrl+=");
});

test("the window and the embedded page", async () => {
  const app = await startProgram();
  assert.deepEqual(await app.script("return [window.innerWidth, window.innerHeight]"), [840, 560], "start size");
  const page = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const get = async (path) => {
      const r = await fetch(path);
      return { type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy"), text: await r.text() };
    };
    (async () => {
      const root = await get("/");
      const missing = await get("/no/such/page");
      const script = document.querySelector("script[type=module]").getAttribute("src");
      const js = await get(script);
      done({ root, missing, jsType: js.type, jsLength: js.text.length });
    })().catch((e) => done({ error: String(e) }));`);
  assert.ok(!page.error, page.error);
  assert.equal(page.root.type, "text/html", "document type");
  assert.match(page.root.csp, /script-src 'self'/, "policy header");
  assert.match(page.root.text, /<div id="root"><\/div>/, "document");
  assert.equal(page.missing.text, page.root.text, "an unknown path answers the document");
  assert.equal(page.jsType, "text/javascript", "script type");
  assert.ok(page.jsLength > 1000, "script body");
  await app.script("window.__e2eResized = false; addEventListener('resize', () => (window.__e2eResized = true));");
  await app.driver.manage().window().setRect({ width: 300, height: 200 });
  await waitFor(() => app.script("return window.__e2eResized"), { what: "the window resized" });
  const [w, h] = await app.script("return [window.innerWidth, window.innerHeight]");
  assert.ok(w >= 680 && h >= 400, `not below the minimum size (${w} x ${h})`);
});

test("the window as the desktop sees it", async () => {
  await startProgram();
  const { execFileSync } = await import("node:child_process");
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", env: toolEnv });
  // The window's class names the desktop entry, so a desktop shows its name and icon.
  const entry = readFileSync(`${process.env.TOVRIN_SOURCE_DIR}/data/com.oskel.tovrin.desktop`, "utf8");
  const wmClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
  assert.equal(wmClass, "com.oskel.tovrin", "StartupWMClass of the desktop entry");
  const line = tree.split("\n").find((l) => l.includes(`"Tovrin": ("${wmClass}" "${wmClass}")`) && /\s840x560\+/.test(l));
  assert.ok(line, `a toplevel window "Tovrin" of 840 x 560 with the class ${wmClass}`);
  assert.match(line, /840x560\+220\+120/, "centred on the 1280 x 800 screen");
  const id = line.trim().split(/\s+/)[0];
  const props = execFileSync("xprop", ["-len", "100000000", "-id", id, "WM_NAME", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS",
    "_NET_WM_ICON"], { encoding: "utf8", env: toolEnv, maxBuffer: 64 << 20 });
  assert.match(props, /WM_NAME\(\w+\) = "Tovrin"/, "title");
  assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, "no system decorations");
  assert.match(props, /minimum size: 680 by 400/, "minimum size");
  // The sizes the program ships, for the desktop to pick from (512 x 512
  // would pass what GTK puts into the window's icon property).
  assert.deepEqual(props.match(/Icon \(\d+ x \d+\)/g), ["Icon (32 x 32)", "Icon (128 x 128)", "Icon (256 x 256)"],
    "window icons");
});

const loadImage = (app, url) => app.driver.executeAsyncScript(`
    const [url, done] = arguments;
    const img = new Image();
    img.onload = () => done("loaded " + img.naturalWidth);
    img.onerror = () => done("error");
    img.src = url;`, url);
const assetUrl = (p) => "asset://localhost/" + encodeURIComponent(p);

test("asset addresses serve images only", async () => {
  const app = await startProgram();
  const icon = `${process.env.TOVRIN_SOURCE_DIR}/icons/32x32.png`;
  const load = (url) => loadImage(app, url);
  const enc = assetUrl;
  await app.invoke("add_game", { game: { name: "Icon Racer", exe_name: "iconracer", icon } });
  assert.equal(await load(enc(icon)), "loaded 32", "a PNG icon");
  assert.equal(await load(enc("icons/32x32.png")), "error", "relative path");
  assert.equal(await load(enc("/etc/passwd")), "error", "not an image");
  assert.equal(await load(enc("/tmp")), "error", "a folder");
  assert.equal(await load(enc(encodeURIComponent(icon))), "error", "encoded twice");
  assert.equal(await load("asset://localhost/" + encodeURIComponent(icon + "\0")), "error", "NUL");
});

test("asset addresses serve only the icon cache and stored icons", async () => {
  const app = await startProgram();
  const icons = `${process.env.TOVRIN_SOURCE_DIR}/icons`;
  const load = (url) => loadImage(app, url);
  assert.equal(await load(assetUrl(`${icons}/128x128.png`)), "error", "an image nobody stored");
  await app.invoke("add_companion", { companion: { name: "Icon Dash", exe_path: "/bin/true", icon: `${icons}/128x128.png` } });
  assert.equal(await load(assetUrl(`${icons}/128x128.png`)), "loaded 128", "a companion's stored icon");
  const cached = await app.invoke("extract_icon", { exePath: "/bin/sh" });
  assert.ok(cached && cached.startsWith(`${dataDir}/icons/`), `an icon in the cache (${cached})`);
  assert.match(await load(assetUrl(cached)), /^loaded \d+$/, "a cached icon");
  assert.equal(await load(assetUrl(`${dataDir}/icons/../data.db`)), "error", "out of the cache");
});

test("a slow icon look-up leaves the window answering", async () => {
  // The shell logs when a worker starts reading an icon.
  const app = await startProgram({ env: { SPDLOG_LEVEL: "tovrin::shell=debug" } });
  const icon = `${process.env.TOVRIN_SOURCE_DIR}/icons/128x128.png`;
  await app.invoke("add_game", { game: { name: "Slow Racer", exe_name: "slowracer", icon } });
  // Another process holds every reader slot of the database's WAL index (the
  // lock bytes 123-127 of data.db-shm, as SQLite's WAL format lays them out):
  // every read of the program waits until it lets go.
  const holder = spawn("python3", ["-c", `
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
while True:
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 5, 123)
        break
    except OSError:
        time.sleep(0.01)
print("held", flush=True)
sys.stdin.read()
`, `${dataDir}/data.db-shm`], { stdio: ["pipe", "pipe", "inherit"] });
  onCleanup(() => holder.kill("SIGKILL"));
  let held = "";
  holder.stdout.on("data", (d) => (held += d));
  await waitFor(() => held.includes("held"), { what: "the database held by another process" });
  await app.script(`
    window.__e2eImage = "pending";
    const img = new Image();
    img.onload = () => (window.__e2eImage = "loaded " + img.naturalWidth);
    img.onerror = () => (window.__e2eImage = "error");
    img.src = arguments[0];`, assetUrl(icon));
  await waitFor(() => app.log().includes(`asset read started: ${assetUrl(icon)}`), { what: "the icon's read started" });
  assert.equal(await app.invoke("plugin:app|version"), programVersion, "the window answers meanwhile");
  assert.equal(await app.script("return window.__e2eImage"), "pending", "the image waits for the database");
  holder.kill("SIGKILL");
  assert.equal(await waitFor(() => app.script("return window.__e2eImage === 'pending' ? null : window.__e2eImage"),
    { what: "the image" }), "loaded 128", "served once the database is free");
});

test("the file dialog opens without holding the page", async () => {
  const app = await startProgram();
  const options = { multiple: false, filters: [{ name: "Executables", extensions: ["exe"] }] };
  assert.deepEqual(await app.send("plugin:dialog|open", { options }, { timeoutMs: 1500 }), { noAnswer: true },
    "waits for the user");
  assert.equal((await app.invoke("get_app_info")).name, "Tovrin", "other calls still answer");
  await app.screenshot("shell-file-dialog");
});

test("an event from the monitor reaches a listener", async () => {
  const app = await startProgram();
  const game = await app.invoke("add_game", { game: { name: "Fake Racer", exe_name: "fakeracer" } });
  await app.listen("game-started");
  await app.listen("game-stopped");
  const fake = spawnFakeGame("fakeracer");
  const started = await waitFor(async () => (await app.events("game-started"))[0], { timeoutMs: 20000, what: "game-started" });
  assert.deepEqual(started.payload, { game_id: game.id }, "game-started payload");
  fake.stop();
  const stopped = await waitFor(async () => (await app.events("game-stopped"))[0], { timeoutMs: 20000, what: "game-stopped" });
  assert.deepEqual(stopped.payload, { game_id: game.id }, "game-stopped payload");
});

test("the tray menu and its left click", async () => {
  const app = await startProgram();
  const layout = await trayMenuLayout();
  for (const label of ["Open Dashboard", "Check for updates…", "Quit"]) assert.ok(layout.includes(`'${label}'`), label);
  assert.equal((layout.match(/'separator'/g) || []).length, 2, "separators");
  assert.match(await trayProperty("ToolTip"), /'Tovrin'/, "tooltip");
  await app.listen("trigger-update-check");

  await activateTray();
  await waitFor(async () => !(await app.visible()), { what: "the window hidden by a left click" });
  await activateTray();
  await waitFor(() => app.visible(), { what: "the window shown by a left click" });

  // Hidden again by a left click (the page's close button minimises while no
  // tray shows the icon: window.e2e.mjs).
  await activateTray();
  await waitFor(async () => !(await app.visible()), { what: "hidden again" });
  await clickTrayItem(3);
  await waitFor(async () => (await app.events("trigger-update-check")).length === 1, { what: "trigger-update-check" });
  assert.equal((await app.events("trigger-update-check"))[0].payload, null, "payload");
  await waitFor(() => app.visible(), { what: "shown by Check for updates" });

  await activateTray();
  await waitFor(async () => !(await app.visible()), { what: "hidden before Open Dashboard" });
  await clickTrayItem(1);
  await waitFor(() => app.visible(), { what: "shown by Open Dashboard" });
  await app.screenshot("shell-after-tray");
});

test("Quit in the tray ends the program with status 0", async () => {
  const program = launchProgram();
  await waitFor(async () => (await trayMenuLayout()).includes("'Quit'"), { what: "the tray menu" });
  await clickTrayItem(5);
  const { code } = await exitOf(program, 10000);
  assert.equal(code, 0, "exit status");
  // The database ended cleanly: SQLite took its files beside it away.
  for (const file of ["data.db-wal", "data.db-shm"]) assert.ok(!existsSync(`${dataDir}/${file}`), `no ${file} left`);
});

test("without a session bus the program runs without a tray", async () => {
  // The monitor starts only once the tray step is behind the program; its
  // start is logged from its own thread while the program runs on.
  const program = launchProgram({
    env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus", SPDLOG_LEVEL: "warn,tovrin_lib::monitor=info" },
  });
  let ended = null;
  program.exited.then((end) => (ended = end));
  await waitFor(() => ended || program.output().includes("Process monitor started"), {
    what: "the monitor started (or the program ended)",
  });
  const outcome = ended ?? "running";
  assert.equal(outcome, "running", "still running");
  assert.match(program.output(), /no session bus, running without a tray icon/, "warning");
});

test("a database that cannot be opened ends start-up with 101", async () => {
  const program = launchProgram({ env: { XDG_DATA_HOME: "/proc/self/nonexistent" } });
  const { code } = await exitOf(program, 10000);
  assert.equal(code, 101, "exit status");
  assert.match(program.output(), /^Failed to initialize database: /m, "message");
});

await run();
