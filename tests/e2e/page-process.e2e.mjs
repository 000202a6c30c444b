// The page's web process over the program's life: one that is killed comes
// back by itself while the back end carries on, and one the program ends
// while the window stays hidden comes back on show with the view the player
// left, scrolled where it was, without a light frame before it paints.
// TOVRIN_PAGE_REST_AFTER shortens the hidden delay to a second. The driver
// ends its session with the web process, so these tests attach to the
// program (startProgramAttached) and open a new session on the page that
// came back.
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { promisify } from "node:util";
import {
  activateTray,
  assert,
  clickTrayItem,
  dataDir,
  spawnFakeGame,
  startProgramAttached,
  test,
  toolEnv,
  run,
  waitFor,
} from "./lib/harness.mjs";
import { x11Window } from "./lib/desktop.mjs";
import { luma, sampleScreen } from "./lib/frames.mjs";
import { emptySetup } from "./lib/prefix.mjs";

const exec = promisify(execFile);

const require = createRequire(join(process.env.TOVRIN_SOURCE_DIR, "ui", "package.json"));
const { By } = require("selenium-webdriver");

// The web processes the program started (its children; the kernel keeps 15
// characters of the name).
function webProcesses(programPid) {
  const out = [];
  let children = [];
  try {
    for (const task of readFileSync(`/proc/${programPid}/task/${programPid}/children`, "utf8").trim().split(/\s+/)) {
      if (task) children.push(Number(task));
    }
  } catch {
    children = [];
  }
  for (const pid of children) {
    try {
      const state = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "WebKitWebProces" && !/^\d+ \(.*\) [ZX]/s.test(state)) {
        out.push(pid);
      }
    } catch {
      /* gone */
    }
  }
  return out;
}

// The program past the wizard with two games, the second one shown on its
// sessions tab: a view that differs from the one a fresh page starts with.
// `sessions` finished sessions of the second game make its list scroll.
async function programWithAView(env, { sessions = 0 } = {}) {
  const app = await startProgramAttached({ env: { SPDLOG_LEVEL: "tovrin::shell=info", ...env } });
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  await app.invoke("update_setting", { key: "auto_check_updates", value: "false" });
  await app.invoke("add_game", { game: { name: "First Circuit", exe_name: "firstgame" } });
  const second = await app.invoke("add_game", { game: { name: "Second Circuit", exe_name: "pagegame" } });
  if (sessions > 0) {
    // For each game of that name: a test before this one, on the same data folder, made one too.
    await exec("sqlite3", ["-cmd", ".timeout 10000", join(dataDir, "data.db"), `
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${sessions})
      INSERT INTO sessions (game_id, started_at, ended_at, duration_secs, companions_launched)
      SELECT g.id, datetime('now', '-' || n.i || ' hours'), datetime('now', '-' || n.i || ' hours', '+20 minutes'), 1200, 0
      FROM games g, n WHERE g.name = 'Second Circuit';`]);
  }
  await app.reload();
  const secondButton = "[...document.querySelectorAll('button')].find((e) => e.textContent.includes('Second Circuit'))";
  await waitFor(() => app.script(`return !!${secondButton}`), { what: "the second game in the sidebar" });
  await app.script(`${secondButton}.click();`);
  await waitFor(() => app.script("return !!document.querySelector('main button[role=tab]')"), { what: "the tabs" });
  await app.script(`[...document.querySelectorAll('main button[role=tab]')].find((e) => e.textContent === 'sessions').click();`);
  await waitFor(viewShown(app), { what: "the second game's sessions" });
  return { app, second };
}

// The view of programWithAView is on screen; waits show the view there was.
function viewShown(app) {
  return async () => {
    const view = await app.script(`
      const tab = document.querySelector('main button[role=tab][aria-selected=true]');
      const header = document.querySelector('.game-header h2');
      return (tab ? tab.textContent : '-') + ' / ' + (header ? header.textContent : '-');`);
    if (view !== "sessions / Second Circuit") throw new Error(`the view is ${view}`);
    return true;
  };
}

// On screen: the empty middle of the title bar ([x, y, width]), which shows
// the page's background once the page has painted and, before that, what the
// window and the view show in its place; and that background as the screen
// shows it ([r, g, b]).
async function titleBarGap(app) {
  const inPage = await app.script(`
    const bar = document.querySelector("[data-tovrin-drag-region]");
    const [left, right] = [bar.firstElementChild.getBoundingClientRect(), bar.lastElementChild.getBoundingClientRect()];
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const paint = canvas.getContext("2d");
    paint.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--bg");
    paint.fillRect(0, 0, 1, 1);
    return { x: left.right + 16, y: bar.getBoundingClientRect().height / 2, width: right.left - left.right - 32,
             background: [...paint.getImageData(0, 0, 1, 1).data.slice(0, 3)] };`);
  const info = (await exec("xwininfo", ["-id", await x11Window()], { env: toolEnv })).stdout;
  const at = (what) => Number(info.match(new RegExp(`Absolute upper-left ${what}:\\s+(-?\\d+)`))[1]);
  return {
    strip: [Math.round(at("X") + inPage.x), Math.round(at("Y") + inPage.y), Math.round(inPage.width)],
    background: inPage.background,
  };
}

test("a killed page process comes back with its view, and the back end never stopped", async () => {
  const { app, second } = await programWithAView({});
  const games = (await app.invoke("get_games")).length;
  const [web] = await waitFor(() => webProcesses(app.pid).length === 1 && webProcesses(app.pid), {
    what: "one web process",
  });
  const killedAt = Date.now();
  process.kill(web, "SIGKILL");
  await app.reconnect();
  await waitFor(viewShown(app), { what: "the view back", intervalMs: 50 });
  // How soon is bench_startup's to say ("first content after the page's
  // process was killed"); here the figures only go to the output.
  console.log(`# the view back ${Date.now() - killedAt} ms after the kill (through a new driver session); ` +
    `${app.log().match(/the page painted again \d+ ms after its process ended/)}`);
  assert.equal((await app.invoke("get_games")).length, games, "the page answers a command");
  const newWeb = webProcesses(app.pid);
  assert.equal(newWeb.length, 1, "one new web process");
  assert.ok(newWeb[0] !== web, "a new web process");
  assert.equal((app.log().match(/the page's process ended/g) ?? []).length, 1, "one log line about the end");
  assert.ok(/the page's process ended \(it crashed or was killed\); loading the page again/.test(app.log()), "its reason");

  // The same program and its monitor and tray: a game started now is seen.
  await app.listen("game-started");
  spawnFakeGame("pagegame");
  const started = await waitFor(async () => (await app.events("game-started"))[0], {
    timeoutMs: 20000,
    what: "game-started",
  });
  assert.deepEqual(started.payload, { game_id: second.id }, "game-started payload");
  assert.ok((await app.invoke("get_status"))[second.id]?.running !== false, "the monitor's status");
  await app.screenshot("page-process-after-kill");
  await activateTray(app.pid);
  await waitFor(async () => !(await app.visible()), { what: "the window hidden by the tray icon" });
});

test("hidden past the delay the page's process ends; shown again the page has the same view", async () => {
  const { app } = await programWithAView({ TOVRIN_PAGE_REST_AFTER: "1" }, { sessions: 40 });
  const games = (await app.invoke("get_games")).length;
  // An open editor keeps the process: its input would be lost.
  await app.script("document.querySelector('[aria-label=\"Game settings\"]').click();");
  await waitFor(() => app.script("return !!document.querySelector('.side-panel')"), { what: "the game editor" });
  await activateTray(app.pid);
  await waitFor(() => /the page stays: an editor or a dialog is open/.test(app.log()), { what: "the page kept" });
  assert.equal(webProcesses(app.pid).length, 1, "the web process kept while the editor is open");
  await clickTrayItem(1);
  await waitFor(() => app.visible(), { what: "the window shown" });
  await app.script("document.querySelector('.side-panel [aria-label=\"Cancel\"]').click();");
  await waitFor(() => app.script("return !document.querySelector('.side-panel')"), { what: "the editor closed" });

  // The sessions list scrolled down, as the page hands it to the program.
  // (The test before this one left a session of its own in the list.)
  await waitFor(() => app.script("return document.querySelectorAll('[data-testid=session-row]').length >= 40"), {
    what: "the forty sessions listed",
  });
  await app.script(`
    window.__e2eKeptTop = null;
    document.addEventListener("tovrin-post", (e) => {
      const message = JSON.parse(e.detail);
      if (message.to === "tovrinKeep") window.__e2eKeptTop = JSON.parse(message.text).scroll?.main?.top ?? null;
    });
    document.querySelector("[data-testid=tab-area]").scrollTop = 600;`);
  await waitFor(async () => (await app.script("return window.__e2eKeptTop")) === 600, { what: "the scroll position kept" });
  const gap = await titleBarGap(app);

  await activateTray(app.pid);
  await waitFor(() => webProcesses(app.pid).length === 0, { what: "the web process ended while hidden" });
  // The program writes why once it has seen the process go, which may be after the test has.
  await waitFor(() => /the page's process ended: the window stayed hidden for 1 s/.test(app.log()), {
    what: "the log saying why the page's process ended",
  });

  // Shown again: frame by frame, the window is never lighter than the page's
  // background before the page paints (the desktop theme's grey, the
  // engine's white).
  const screen = await sampleScreen([gap.strip], 30);
  const shownAt = Date.now();
  await clickTrayItem(1);
  await waitFor(() => webProcesses(app.pid).length === 1, { what: "a web process again" });
  await app.reconnect();
  await waitFor(viewShown(app), { what: "the same view" });
  await waitFor(() => /the page painted again \d+ ms after the window was shown/.test(app.log()), { what: "the page painted" });
  screen.stop();
  const frames = screen.frames().filter((f) => f.t >= shownAt && f.strips[0]);
  const lightest = frames.reduce((a, f) => (luma(f.strips[0]) > luma(a.strips[0]) ? f : a), frames[0]);
  console.log(`# ${frames.length} frames read from the show to the page's paint ` +
    `(${app.log().match(/the page painted again \d+ ms after the window was shown/)}); ` +
    `the lightest ${JSON.stringify(lightest?.strips[0])} at +${Math.round((lightest?.t ?? shownAt) - shownAt)} ms, ` +
    `the page's background ${JSON.stringify(gap.background)}`);
  assert.ok(frames.length >= 20, `frames read while the window came back (${frames.length})`);
  assert.ok(luma(lightest.strips[0]) <= luma(gap.background) + 4,
    `a frame lighter than the page's background: ${JSON.stringify(lightest.strips[0])} at +${Math.round(lightest.t - shownAt)} ms`);
  assert.ok(Math.abs(luma(frames.at(-1).strips[0]) - luma(gap.background)) <= 4, "the strip shows the page's background once painted");

  assert.ok(await app.visible(), "the window shown");
  assert.equal((await app.invoke("get_games")).length, games, "the page answers a command");
  await waitFor(() => app.script("return document.querySelector('[data-testid=tab-area]').scrollTop === 600"), {
    what: "the sessions list scrolled where it was",
  });
  await app.screenshot("page-process-after-rest");

  // A sandboxed frame inside the page (its own origin, "null") reaches
  // neither the kept state nor the commands; nor does the page's own script
  // see the program's handlers, only their relay.
  assert.equal(await app.script("return typeof window.webkit?.messageHandlers?.tovrin"), "undefined", "no handler in the page");
  await app.script(`
    const frame = document.createElement("iframe");
    frame.id = "e2e-sandboxed";
    frame.setAttribute("sandbox", "allow-scripts");
    document.body.appendChild(frame);`);
  await app.driver.switchTo().frame(await app.driver.findElement(By.id("e2e-sandboxed")));
  const tried = await app.script(`
    const forged = JSON.stringify({ forged: true, tab: "companions" });
    const post = JSON.stringify({ to: "tovrinKeep", id: 1, text: forged });
    const handlers = window.webkit && window.webkit.messageHandlers;
    const tries = [handlers && handlers.tovrinKeep ? "a keep handler" : "no keep handler",
                   handlers && handlers.tovrin ? "an invoke handler" : "no invoke handler"];
    try { handlers.tovrinKeep.postMessage(forged); } catch {}
    document.dispatchEvent(new CustomEvent("tovrin-post", { detail: post }));
    try {
      parent.document.dispatchEvent(new CustomEvent("tovrin-post", { detail: post }));
      tries.push("into the page's document");
    } catch {
      tries.push("not into the page's document");
    }
    parent.postMessage(post, "*");
    return tries;`);
  await app.driver.switchTo().defaultContent();
  assert.deepEqual(tried, ["no keep handler", "no invoke handler", "not into the page's document"], "what the frame reached");

  // The settings screen on its appearance section, in the look the player
  // chose (read by the page at its start; a reload of its own starts afresh).
  await app.invoke("update_setting", { key: "font_size", value: "large" });
  await app.invoke("update_setting", { key: "theme", value: "light" });
  await app.reload();
  assert.equal(await app.script("return (window.__TOVRIN_KEPT__ || {}).forged"), null, "the kept state is the page's own");
  const look = "return [document.documentElement.dataset.theme, document.documentElement.style.getPropertyValue('--text-mult')].join(' ')";
  await waitFor(async () => (await app.script(look)) === "light 1.15", { what: "the chosen look" });
  await waitFor(() => app.script("return !document.querySelector('.game-header h2')?.textContent.includes('Second')"), {
    what: "a reload of the page's own starts on the first game",
  });
  await app.script("document.querySelector('[aria-label=\"App settings\"]').click();");
  const appearanceButton = "[...document.querySelectorAll('nav[aria-label=\"Settings sections\"] button')].find((b) => b.textContent === 'Appearance')";
  await waitFor(() => app.script(`return !!${appearanceButton}`), { what: "the settings screen" });
  await app.script(`${appearanceButton}.click();`);
  const settingsShown = () =>
    app.script(`const b = ${appearanceButton}; return !!b && b.getAttribute('aria-current') === 'page';`);
  await waitFor(settingsShown, { what: "the appearance section" });

  await activateTray(app.pid);
  await waitFor(() => webProcesses(app.pid).length === 0, { what: "the web process ended again" });
  await clickTrayItem(1);
  await app.reconnect();
  await waitFor(settingsShown, { what: "the appearance section again" });
  assert.equal(await app.script(look), "light 1.15", "the look from the page's first moment");
  await app.screenshot("page-process-settings-after-rest");
});

test("the setup wizard comes back on its step with the game added by hand", async () => {
  const app = await startProgramAttached({
    env: { SPDLOG_LEVEL: "tovrin::shell=info", TOVRIN_PAGE_REST_AFTER: "1", ...emptySetup() },
  });
  const button = (text) => app.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));
  const shows = (text) => () => app.script("return document.body.textContent").then((t) => t.includes(text));
  await waitFor(shows("No games detected"), { what: "the games step", timeoutMs: 30000 });
  await button("Add a game manually").click();
  await app.driver.findElement(By.css('input[placeholder="Game name"]')).sendKeys("Hand Made");
  await app.driver.findElement(By.css('input[placeholder="Process name (e.g. game.exe)"]')).sendKeys("hand.exe");
  await button("Add to list").click();
  await button("Next").click();
  await waitFor(shows("No companions detected"), { what: "the companions step", timeoutMs: 30000 });

  await activateTray(app.pid);
  await waitFor(() => webProcesses(app.pid).length === 0, { what: "the web process ended while hidden" });
  await clickTrayItem(1);
  await app.reconnect();
  await waitFor(shows("No companions detected"), { what: "the companions step again", timeoutMs: 30000 });
  await app.screenshot("page-process-wizard-after-rest");
  await button("Back").click();
  await waitFor(shows("Hand Made"), { what: "the game added by hand" });
});

await run();
