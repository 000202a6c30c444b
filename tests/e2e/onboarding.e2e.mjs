// The first-run wizard on the real program: a fresh data folder and a Wine
// prefix holding one preset game and two preset companions. The scans find
// them, Finish stores them with their links, and the main view shows them.
import { mkdirSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { assert, dataDir, startProgram, test, run, waitFor, workDir } from "./lib/harness.mjs";

const require = createRequire(join(process.env.TOVRIN_SOURCE_DIR, "ui", "package.json"));
const { By } = require("selenium-webdriver");

/** A prefix with C: only (no Z:, so no scan walks the whole disk). */
function winePrefix() {
  const prefix = join(workDir, "prefix");
  const files = [
    "drive_c/Program Files (x86)/iRacing/iRacingSim64DX11.exe",
    "drive_c/Program Files/SimHub/SimHubWPF.exe",
    "drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe",
  ];
  for (const f of files) {
    mkdirSync(dirname(join(prefix, f)), { recursive: true });
    writeFileSync(join(prefix, f), "not a real program\n");
  }
  mkdirSync(join(prefix, "drive_c/users/steamuser"), { recursive: true });
  mkdirSync(join(prefix, "dosdevices"), { recursive: true });
  symlinkSync("../drive_c", join(prefix, "dosdevices", "c:"));
  return realpathSync(prefix);
}

const pageText = (app) => app.script("return document.getElementById('root').textContent");
const buttonNamed = (app, label) => app.driver.findElement(By.xpath(`//button[normalize-space()='${label}']`));

async function waitForText(app, text) {
  await waitFor(async () => (await pageText(app)).includes(text), { what: `"${text}"`, timeoutMs: 30000 });
}

test("the wizard finds the prefix's preset programs and Finish stores them", async () => {
  const prefix = winePrefix();
  const env = { WINEPREFIX: prefix, HOME: join(workDir, "home") };
  mkdirSync(env.HOME, { recursive: true });
  const app = await startProgram({ env });

  // Step 1: the scan runs by itself and finds the game.
  await waitForText(app, "Add your games");
  await waitForText(app, "iRacing");
  const gameSwitch = await app.driver.findElement(By.css('[role=switch][aria-label="Toggle iRacing"]'));
  assert.equal(await gameSwitch.getAttribute("aria-checked"), "true", "detected game selected");
  const gamePath = join(prefix, "drive_c/Program Files (x86)/iRacing/iRacingSim64DX11.exe");
  await waitForText(app, gamePath);
  assert.equal(await app.script("return document.querySelectorAll('[data-tovrin-drag-region]').length"), 0, "no title bar");
  console.log(`# screenshot ${await app.screenshot("onboarding-1-games")}`);

  // Step 2: the companions.
  await buttonNamed(app, "Next").click();
  await waitForText(app, "Add your companions");
  await waitForText(app, "SimHub");
  await waitForText(app, "Crew Chief");
  console.log(`# screenshot ${await app.screenshot("onboarding-2-companions")}`);

  // Step 3: everything wired by default.
  await buttonNamed(app, "Next").click();
  await waitForText(app, "Wire it up");
  const shown = await pageText(app);
  assert.ok(shown.includes("1 game · 2 companions"), "section label");
  assert.ok(shown.includes("02 / 02"), "all wired");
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
    [["iRacing", "iRacingSim64DX11.exe", gamePath, "#e63946"]],
    "stored games",
  );
  // The scan's icon: the program's own image from the cache, or the preset's emoji.
  assert.match(games[0].icon, new RegExp(`^(🏁|${dataDir}/icons/[0-9a-f]+\\.png)$`), "game icon");
  const companions = await app.invoke("get_companions");
  assert.deepEqual(
    companions.map((c) => [c.name, c.exe_path]).sort(),
    [
      ["Crew Chief", join(prefix, "drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe")],
      ["SimHub", join(prefix, "drive_c/Program Files/SimHub/SimHubWPF.exe")],
    ],
    "stored companions",
  );
  const links = await app.invoke("get_game_companions", { gameId: games[0].id });
  assert.deepEqual(
    links.map((l) => [l.companion.name, l.launch_delay, l.auto_close, l.enabled]).sort(),
    [["Crew Chief", 0, true, true], ["SimHub", 0, false, true]],
    "stored links",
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
  await waitForText(app, "v0.4.0");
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

await run();
