// The first-run wizard on the real program: a fresh data folder, a Wine
// prefix holding one preset game and two preset companions, and a Steam
// install with two libraries, two games and Crew Chief in each game's Proton
// prefix. The scans find them all, each prefix's companion is named by its
// game and wired to it alone, Finish stores them with their links, and the
// main view shows them. Also each step's first frame, and the settings screen
// with its update check.
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { POST_TO_PROGRAM, assert, dataDir, programVersion, sleep, startProgram, test, run, waitFor, workDir } from "./lib/harness.mjs";
import { PRESET_FILES, emptySetup, steamInstall, winePrefix } from "./lib/prefix.mjs";

const require = createRequire(join(process.env.TOVRIN_SOURCE_DIR, "ui", "package.json"));
const { By } = require("selenium-webdriver");

const pageText = (app) => app.script("return document.getElementById('root').textContent");
const buttonNamed = (app, label) => app.driver.findElement(By.xpath(`//button[normalize-space()='${label}']`));

async function waitForText(app, text) {
  await waitFor(async () => (await pageText(app)).includes(text), { what: `"${text}"`, timeoutMs: 30000 });
}

test("the wizard finds the prefix's and Steam's programs, wires each prefix's companion to its game, and Finish stores them", async () => {
  const prefix = winePrefix(join(workDir, "prefix"), PRESET_FILES);
  const env = { WINEPREFIX: prefix, HOME: join(workDir, "home") };
  mkdirSync(env.HOME, { recursive: true });
  const steam = steamInstall(env.HOME, join(workDir, "Spiele ö"));
  const app = await startProgram({ env });

  // Step 1: the scan runs by itself and finds the games, ACC deep in its
  // install folder.
  await waitForText(app, "Add your games");
  await waitForText(app, "iRacing");
  for (const name of ["iRacing", "Assetto Corsa Competizione", "Automobilista 2"]) {
    const gameSwitch = await app.driver.findElement(By.css(`[role=switch][aria-label="Toggle ${name}"]`));
    assert.equal(await gameSwitch.getAttribute("aria-checked"), "true", `detected ${name} selected`);
  }
  const gamePath = join(prefix, "drive_c/Program Files (x86)/iRacing/iRacingSim64DX11.exe");
  await waitForText(app, gamePath);
  assert.equal(await app.script("return document.querySelectorAll('[data-tovrin-drag-region]').length"), 0, "no title bar");
  console.log(`# screenshot ${await app.screenshot("onboarding-1-games")}`);

  // Step 2: the companions, each prefix's named by its game.
  await buttonNamed(app, "Next").click();
  await waitForText(app, "Add your companions");
  await waitForText(app, "SimHub");
  await waitForText(app, "Crew Chief");
  await waitForText(app, "Automobilista 2's Proton prefix");
  await waitForText(app, "Assetto Corsa Competizione's Proton prefix");
  console.log(`# screenshot ${await app.screenshot("onboarding-2-companions")}`);

  // Step 3: each game wired to what can start with it.
  await buttonNamed(app, "Next").click();
  await waitForText(app, "Wire it up");
  const shown = await pageText(app);
  assert.ok(shown.includes("3 games · 4 companions"), "section label");
  const cards = await app.script(`return [...document.querySelectorAll("section[aria-label]")].map((card) => [
    card.getAttribute("aria-label"),
    card.textContent.match(/\\d\\d \\/ \\d\\d/)[0],
    [...card.querySelectorAll("label")].map((l) => l.textContent),
  ])`);
  assert.deepEqual(
    cards,
    [
      ["iRacing", "02 / 02", ["Crew Chief", "SimHub"]],
      ["Assetto Corsa Competizione", "03 / 03", ["Crew Chief", "Crew ChiefAssetto Corsa Competizione's Proton prefix", "SimHub"]],
      ["Automobilista 2", "03 / 03", ["Crew Chief", "Crew ChiefAutomobilista 2's Proton prefix", "SimHub"]],
    ],
    "each card: all it can start wired, no other game's prefix",
  );
  assert.ok(shown.includes("03 / 03"), "footer counter");
  console.log(`# screenshot ${await app.screenshot("onboarding-3-wiring")}`);

  await buttonNamed(app, "Finish").click();
  await waitFor(() => app.script("return !!document.querySelector('[aria-label=\"Minimize\"]')"), {
    what: "the main view",
    timeoutMs: 30000,
  });
  await waitForText(app, "iRacing");
  await waitForText(app, "SimHub");
  console.log(`# screenshot ${await app.screenshot("onboarding-4-main")}`);

  const games = await app.invoke("get_games");
  assert.deepEqual(
    games.map((g) => [g.name, g.exe_name, g.exe_path, g.color]),
    [
      ["iRacing", "iRacingSim64DX11.exe", gamePath, "#e63946"],
      ["Assetto Corsa Competizione", "AC2-Win64-Shipping.exe", steam.acc, "#f4a261"],
      ["Automobilista 2", "AMS2AVX.exe", steam.ams2, "#2d6a4f"],
    ],
    "stored games",
  );
  // The scan's icon: the program's own image from the cache, or the preset's emoji.
  assert.match(games[0].icon, new RegExp(`^(🏁|${dataDir}/icons/[0-9a-f]+\\.png)$`), "game icon");
  const crewChief = join(prefix, "drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
  const simHub = join(prefix, "drive_c/Program Files/SimHub/SimHubWPF.exe");
  const companions = await app.invoke("get_companions");
  assert.deepEqual(
    companions.map((c) => [c.name, c.exe_path]).sort(),
    [
      ["Crew Chief", crewChief],
      ["Crew Chief", steam.crewChiefAcc],
      ["Crew Chief", steam.crewChiefAms2],
      ["SimHub", simHub],
    ].sort(),
    "stored companions",
  );
  const links = async (game) =>
    (await app.invoke("get_game_companions", { gameId: game.id }))
      .map((l) => [l.companion.name, l.companion.exe_path, l.launch_delay, l.auto_close, l.enabled])
      .sort();
  assert.deepEqual(
    await links(games[0]),
    [["Crew Chief", crewChief, 0, true, true], ["SimHub", simHub, 0, false, true]].sort(),
    "stored links of iRacing",
  );
  assert.deepEqual(
    await links(games[1]),
    [["Crew Chief", crewChief, 0, true, true], ["Crew Chief", steam.crewChiefAcc, 0, true, true], ["SimHub", simHub, 0, false, true]].sort(),
    "ACC's prefix's Crew Chief with ACC alone",
  );
  assert.deepEqual(
    await links(games[2]),
    [["Crew Chief", crewChief, 0, true, true], ["Crew Chief", steam.crewChiefAms2, 0, true, true], ["SimHub", simHub, 0, false, true]].sort(),
    "AMS2's prefix's Crew Chief with AMS2 alone",
  );
  const settings = await app.invoke("get_settings");
  assert.equal(settings.onboarding_completed, "true", "onboarding_completed");

  // A reload opens the main view straight away.
  await app.reload();
  await waitFor(() => app.script("return !!document.querySelector('[aria-label=\"Minimize\"]')"), {
    what: "the main view after a reload",
  });
  assert.ok(!(await pageText(app)).includes("Add your games"), "no wizard after Finish");
});

test("each scanning step reads Scanning… from its first frame", async () => {
  const app = await startProgram({ env: emptySetup() });
  await app.driver.manage().setTimeouts({ implicit: 5000 });
  await waitForText(app, "Add your games");
  // A write of about 4 s posted first holds the reloaded page's first read of
  // the settings (a read never runs before a write posted ahead of it), so
  // the test can watch the page before the wizard's first frame is drawn. Its
  // length is measured on this machine: a reorder that stores one position
  // per id, all of one game.
  const game = await app.invoke("add_game", { game: { name: "Holder", exe_name: "holder.exe" } });
  const probe = 200;
  const t0 = Date.now();
  await app.invoke("reorder_games", { ids: Array(probe).fill(game.id) });
  const perId = Math.max(Date.now() - t0, 1) / probe;
  const holdIds = Math.min(Math.ceil(4000 / perId), 4000000);
  await app.script(`
    const key = window.__TOVRIN_INTERNALS__.invokeKey;
    ${POST_TO_PROGRAM}
    postToProgram(JSON.stringify({ cmd: "reorder_games", key, args: { ids: Array(${holdIds}).fill(${game.id}) } }));
    window.__e2eOldPage = true;
    setTimeout(() => location.reload(), 50);`);
  await waitFor(() => app.script("return window.__e2eOldPage !== true && !!document.body"), { what: "the reloaded page" });
  // Each step's state at the first mutation that shows it: its first frame.
  const early = await app.script(`
    const early = !document.body.textContent.includes("Add your");
    window.__firstFrames = {};
    const look = () => {
      const text = document.body.textContent;
      const step = text.includes("Add your games") ? "games" : text.includes("Add your companions") ? "companions" : null;
      if (!step || window.__firstFrames[step]) return;
      const scan = [...document.querySelectorAll("button")].find((b) => /^(Scanning|Rescan)$/.test(b.textContent.trim()));
      window.__firstFrames[step] = {
        button: scan && scan.textContent.trim(),
        disabled: scan && scan.disabled,
        hint: text.includes("Scanning…") ? "Scanning…" : text.includes("detected. Add a custom entry below.") ? "nothing detected" : null,
      };
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
    look();
    return early;`);
  assert.ok(early, "the test watches the page before the wizard is drawn");
  const frame = async (step) => {
    const f = await waitFor(() => app.script(`return window.__firstFrames["${step}"]`), { what: `the ${step} step`, timeoutMs: 30000 });
    return [f.hint, f.button, f.disabled];
  };
  assert.deepEqual(await frame("games"), ["Scanning…", "Scanning", true], "the games step's first frame");
  // Nothing found: a game added by hand, then the companions step.
  await waitForText(app, "No games detected. Add a custom entry below.");
  await buttonNamed(app, "Add a game manually").click();
  await app.driver.findElement(By.css('input[placeholder="Game name"]')).sendKeys("Hand Made");
  await app.driver.findElement(By.css('input[placeholder="Process name (e.g. game.exe)"]')).sendKeys("hand.exe");
  await buttonNamed(app, "Add to list").click();
  await buttonNamed(app, "Next").click();
  assert.deepEqual(await frame("companions"), ["Scanning…", "Scanning", true], "the companions step's first frame");
  await waitForText(app, "No companions detected. Add a custom entry below.");
});

test("the settings screen shows the build, the switches and the data folder", async () => {
  const app = await startProgram();
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  await app.invoke("update_setting", { key: "close_to_tray", value: "false" });
  await app.reload();
  await waitFor(() => app.script("return !!document.querySelector('[aria-label=\"App settings\"]')"), {
    what: "the sidebar's settings button",
  });
  await app.driver.findElement(By.css('[aria-label="App settings"]')).click();
  await waitForText(app, "App information and updates.");
  await waitForText(app, `v${programVersion}`);
  console.log(`# screenshot ${await app.screenshot("settings-about")}`);

  await buttonNamed(app, "Behavior").click();
  await waitFor(
    async () =>
      (await app.script(
        "return [...document.querySelectorAll('[role=switch]')].map((s) => s.getAttribute('aria-checked')).join()",
      )) === "false,false,true",
    { what: "the behavior switches from the stored settings" },
  );
  await app.driver.findElement(By.css('[role=switch][aria-label="Launch at login"]')).click();
  await waitFor(async () => (await app.invoke("get_settings")).start_with_windows === "true", {
    what: "the stored switch",
  });

  await buttonNamed(app, "Data").click();
  await waitForText(app, dataDir);
  const open = await buttonNamed(app, "Open");
  assert.equal(await open.isEnabled(), true, "Open enabled once the folder is known");
  console.log(`# screenshot ${await app.screenshot("settings-data")}`);

  await app.driver.findElement(By.css('[aria-label="Close settings"]')).click();
  await waitFor(async () => !(await pageText(app)).includes("Where Tovrin stores"), { what: "settings closed" });
});

test("a failed update check says the check failed, beside a button on one line", async () => {
  // No network: the release list's address cannot be reached.
  const proxy = "http://no-network.invalid:3128";
  const env = { ...emptySetup(), https_proxy: proxy, HTTPS_PROXY: proxy, no_proxy: "", NO_PROXY: "" };
  const app = await startProgram({ env });
  await app.driver.manage().setTimeouts({ implicit: 5000 });
  await app.invoke("update_setting", { key: "onboarding_completed", value: "true" });
  await app.invoke("update_setting", { key: "auto_check_updates", value: "false" });
  for (const [width, height] of [[840, 560], [680, 400]]) {
    await app.driver.manage().window().setRect({ width, height });
    await waitFor(async () => (await app.script("return innerWidth + 'x' + innerHeight")) === `${width}x${height}`, {
      what: `a ${width} × ${height} window`,
    });
    await app.reload();
    await waitFor(() => app.script("return !!document.querySelector('[aria-label=\"App settings\"]')"), { what: "the sidebar" });
    await app.driver.findElement(By.css('[aria-label="App settings"]')).click();
    await buttonNamed(app, "Check for updates").click();
    const shown = await waitFor(
      () => app.script(`
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Check for updates" && !b.disabled);
        const status = button && button.nextElementSibling;
        if (!status || !status.textContent) return null;
        const range = document.createRange();
        range.selectNodeContents(button);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
        const b = button.getBoundingClientRect(), s = status.getBoundingClientRect(), column = button.closest(".flex-col").getBoundingClientRect();
        return { text: status.textContent, lines, spills: button.scrollWidth > button.clientWidth || button.scrollHeight > button.clientHeight,
                 apart: b.right <= s.left, statusRight: s.right, columnRight: column.right, color: getComputedStyle(status).color };
      `),
      { what: "the check's result", timeoutMs: 60000 },
    );
    const at = `${width} × ${height}`;
    assert.match(shown.text, /^update check failed: \S/, `the status text (${at})`);
    assert.ok(!/download/i.test(shown.text), `nothing downloaded: ${shown.text}`);
    assert.equal(shown.lines, 1, `the button's label on one line (${at})`);
    assert.ok(!shown.spills, `the label stays inside the button (${at})`);
    assert.ok(shown.apart && shown.statusRight <= shown.columnRight + 0.5, `the status beside the button, inside the column (${at}): ${JSON.stringify(shown)}`);
    await sleep(200);
    console.log(`# screenshot ${await app.screenshot(`settings-update-failed-${width}`)}`);
  }
});

await run();
