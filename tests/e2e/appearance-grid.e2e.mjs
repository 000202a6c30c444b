// Every view at every window size and appearance setting a player can
// choose: both window sizes × five text sizes × both densities × (no editor,
// the game editor, the companion editor, the add-companion dialog), over the
// companions and sessions tabs, the main area with a companion chosen, the
// settings sections, About with a failed update check, and each step of the
// setup wizard, with realistic data and a game running. Each state is reached
// and audited (tests/e2e/lib/audit.mjs: texts whole, table rows on one line)
// in one script inside the page; the
// text size and density change through the Appearance settings and the
// window is resized, all in one running program.
//
// TOVRIN_GRID_SHOTS=<text>: also screenshots every state whose name holds
// the text ("840 medium compact" for the defaults, "all" for every state;
// parts apart by "|"). TOVRIN_GRID_ONLY=<text>: only the settings whose name
// ("680 xlarge spacious") holds the text. TOVRIN_GRID_TIMES=1: how long each
// state took in the page.
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import { assert, shot, spawnFakeGame, test, run, waitFor, workDir } from "./lib/harness.mjs";
import { installAudit } from "./lib/audit.mjs";
import { PRESET_FILES, winePrefix } from "./lib/prefix.mjs";
import { GAME_NAMES, GAME_EXE, LONG_NAME, SIZES, companionName, mainWindow, resize, seed } from "./lib/realistic.mjs";

const FONT_SIZES = [
  ["xsmall", "XS", "0.8"],
  ["small", "S", "0.9"],
  ["medium", "M", "1"],
  ["large", "L", "1.15"],
  ["xlarge", "XL", "1.3"],
];
const DENSITIES = [
  ["compact", "1"],
  ["spacious", "1.3"],
];
// The worst cases looked at by default: the smallest window at the largest
// settings with an editor and in the wizard's last step, the default window
// at the largest settings with the game editor.
const SHOTS =
  process.env.TOVRIN_GRID_SHOTS ??
  "680 xlarge spacious companions + game editor|680 xlarge spacious sessions|680 xlarge spacious about, update|" +
    "680 xlarge spacious wizard wire|840 xlarge spacious companions + game editor";
const only = process.env.TOVRIN_GRID_ONLY ?? "";
const wantShot = (name) => SHOTS === "all" || SHOTS.split("|").some((part) => part && name.includes(part));

const EXTRA_COMPANIONS = ["Voice chat for the endurance team 🎧", "Wheel base tuning utility for direct drive"];
const WIZARD_GAME = "🏁 Automobilista 2 — Stock Car Pro Series Season Championship 🏆";
const WIZARD_COMPANIONS = [
  "Spotter and crew radio for league races",
  "Dashboard on the second screen",
  "Overlay with relative times and fuel",
  "Pit strategy calculator 🧮",
  "Stream deck profiles",
  "Button box mapper for the wheel",
];

// Steps inside the page (see `act` in lib/audit.mjs).
const click = (selector, text) => ["click", selector, text];
const closePanel = ["key", "Escape"];
const sidebarTab = (id) => click("aside [role=tab]", id);
const companionRows = ["count", "[data-testid=companion-row]", 12];
const gameView = (tab) => [
  sidebarTab("games"),
  click("aside button", LONG_NAME),
  click("main [role=tab]", tab),
  tab === "companions" ? companionRows : ["count", "[data-testid=session-row]", 50],
];
const panelOpen = ["exists", "[data-testid=side-panel]"];
const panelClosed = ["gone", "[data-testid=side-panel]"];
const newGame = [sidebarTab("games"), click('aside [aria-label="Add game"]'), panelOpen];
const newCompanion = [sidebarTab("companions"), click('aside [aria-label="Add companion"]'), panelOpen];
const settings = (section) => [click('[aria-label="App settings"]'), click("main nav button", section), panelClosed];

/** The main window's states: [name, steps from any state]. */
function mainStates() {
  const states = [];
  for (const tab of ["companions", "sessions"]) {
    states.push([`${tab}`, [closePanel, panelClosed, ...gameView(tab)]]);
    states.push([`${tab} + game editor`, [closePanel, panelClosed, ...gameView(tab), click('[aria-label="Game settings"]'), panelOpen]]);
    states.push([`${tab} + companion editor`, [closePanel, panelClosed, ...gameView(tab), ...newCompanion]]);
  }
  states.push([
    "companions + add dialog",
    [
      closePanel,
      panelClosed,
      ...gameView("companions"),
      click("main button", "Add companion"),
      click("[role=dialog] button", EXTRA_COMPANIONS[0]),
      click("[role=dialog] button", "Create new companion"),
      ["exists", '[role=dialog] input[placeholder="Executable path..."]'],
    ],
  ]);
  // A companion chosen in the sidebar: its editor, then the main area once it is closed.
  states.push(["chosen companion + companion editor", [["click-if", "[role=dialog] [aria-label=Close]"], sidebarTab("companions"), click("aside button", companionName(0)), panelOpen]]);
  states.push(["chosen companion", [closePanel, panelClosed]]);
  states.push(["chosen companion + game editor", [...newGame]]);
  for (const section of ["Appearance", "Behavior", "Data"]) {
    states.push([`settings ${section}`, settings(section)]);
    states.push([`settings ${section} + game editor`, newGame]);
    states.push([`settings ${section} + companion editor`, [closePanel, panelClosed, ...newCompanion]]);
  }
  states.push([
    "about, update check failed",
    [...settings("About"), click("main button", "Check for updates"), ["contains", "main", "update check failed"], ["reveal", ".about-check"]],
  ]);
  states.push(["about + game editor", newGame]);
  states.push(["about + companion editor", [closePanel, panelClosed, ...newCompanion]]);
  return states;
}

// At the default window and settings the header's game name keeps room for
// 28 characters of a long name (and the ellipsis), with or without an editor.
const NAME_ROOM = ["companions", "companions + game editor", "sessions", "sessions + game editor"].map((s) => `840 medium compact ${s}`);
const NAME_CHARS = 28;
/** In the page: the name's width, and what the first `chars` characters of `text` take in its face. */
function nameRoom(text, chars) {
  const name = document.querySelector("main h2");
  const probe = document.createElement("span");
  probe.className = name.className;
  Object.assign(probe.style, { position: "absolute", whiteSpace: "nowrap", visibility: "hidden" });
  probe.textContent = `${[...text].slice(0, chars).join("")}…`;
  document.body.appendChild(probe);
  const need = probe.getBoundingClientRect().width;
  probe.remove();
  return { has: Math.round(name.clientWidth * 10) / 10, need: Math.round(need * 10) / 10 };
}

/** Steps that choose a text size and a density in the Appearance settings. */
function appearance([, label, textMult], [density, spaceMult]) {
  return [
    closePanel,
    click('[aria-label="App settings"]'),
    click("main nav button", "Appearance"),
    // The section shows the stored look once its read of the settings is answered.
    ["answered"],
    ["choose", "main button", label, "--text-mult", textMult],
    ["switch", 'main [role=switch][aria-label="Compact mode"]', density === "compact"],
    ["property", "--space-mult", spaceMult],
  ];
}

test("every view at every window size, text size and density keeps its texts whole, its table rows on one line and the editor reachable", async () => {
  const started = Date.now();
  const env = { WINEPREFIX: winePrefix(join(workDir, "prefix"), PRESET_FILES), HOME: mkdtempSync(join(workDir, "home-")) };
  // No network: the update check fails at once, with the proxy's host name in its message.
  const proxy = "http://no-network.invalid:3128";
  Object.assign(env, { https_proxy: proxy, HTTPS_PROXY: proxy, no_proxy: "", NO_PROXY: "" });
  const app = await mainWindow(env);
  await app.invoke("update_setting", { key: "auto_check_updates", value: "false" });
  const { games, companions } = await seed(app);
  for (const name of EXTRA_COMPANIONS) await app.invoke("add_companion", { companion: { name, exe_path: "/usr/bin/true", icon: "🎧" } });
  spawnFakeGame(GAME_EXE);
  let names = [
    ...GAME_NAMES,
    ...games.map((g) => g.exe_name),
    ...companions.map((c) => c.name),
    ...EXTRA_COMPANIONS,
    "/bin/true",
    "/usr/bin/true",
    "true",
    app.dataDir,
  ];

  const failures = [];
  let states = 0;
  let checkedNames = 0;
  const visit = async (name, steps, { audited = true, shots = wantShot(name) } = {}) => {
    const result = await app.driver.executeAsyncScript("window.__act(...arguments)", steps, audited ? names : null);
    if (audited) states++;
    if (process.env.TOVRIN_GRID_TIMES) console.log(`# ${name}: ${Math.round(result.totalMs)} ms in the page, audit ${Math.round(result.auditMs)} ms`);
    if (result.error) failures.push(`${name}: ${result.error}`);
    else if (result.problems.length) failures.push(`${name} (main ${result.mainWidth} px${result.sheet ? ", under the sheet" : ""}):\n    ${result.problems.join("\n    ")}`);
    if (NAME_ROOM.includes(name) && !result.error) {
      const room = await app.script(`return (${nameRoom})(...arguments)`, LONG_NAME, NAME_CHARS);
      if (room.has < room.need) failures.push(`${name}: the game's name has ${room.has} px, ${NAME_CHARS} characters need ${room.need} px`);
      else checkedNames++;
    }
    if (shots || ((result.error || result.problems.length) && failures.length <= 6)) await shot(app, `grid-${name.replace(/[^a-z0-9]+/gi, "-")}`);
    return result;
  };

  // The main window.
  await app.reload();
  await waitFor(() => app.script("return document.fonts.status === 'loaded' && !!document.querySelector('[data-testid=now-playing]')"), {
    what: "the main window with the game running",
    timeoutMs: 30000,
  });
  await installAudit(app);
  for (const size of SIZES) {
    await resize(app, size);
    for (const density of DENSITIES) {
      for (const fontSize of FONT_SIZES) {
        const at = `${size[0]} ${fontSize[0]} ${density[0]}`;
        if (!at.includes(only)) continue;
        await visit(`${at} appearance`, appearance(fontSize, density), { audited: false, shots: false });
        for (const [state, steps] of mainStates()) await visit(`${at} ${state}`, steps);
      }
    }
  }
  const mainDone = Date.now();

  // The setup wizard: each text size and density stored, the page reloaded.
  await app.invoke("update_setting", { key: "onboarding_completed", value: "false" });
  names = [
    WIZARD_GAME,
    "iRacing",
    "game.exe",
    "SimHub",
    "Crew Chief",
    ...WIZARD_COMPANIONS,
    `${env.WINEPREFIX}/drive_c/Program Files (x86)/iRacing/iRacingSim64DX11.exe`,
    `${env.WINEPREFIX}/drive_c/Program Files/SimHub/SimHubWPF.exe`,
    `${env.WINEPREFIX}/drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe`,
    "/usr/bin/true",
  ];
  const form = (opener, fields) => [
    click("button", opener),
    ...fields.map(([placeholder, value]) => ["input", `input[placeholder="${placeholder}"]`, value]),
    click("button", "Add to list"),
  ];
  for (const density of DENSITIES) {
    for (const fontSize of FONT_SIZES) {
      if (!SIZES.some((size) => `${size[0]} ${fontSize[0]} ${density[0]}`.includes(only))) continue;
      await app.invoke("update_setting", { key: "font_size", value: fontSize[0] });
      await app.invoke("update_setting", { key: "compact_mode", value: density[0] });
      await app.reload();
      await installAudit(app);
      const steps = {
        games: [
          ["contains", "body", "iRacing"],
          ["lacks", "body", "Scanning"],
          ...form("Add a game manually", [["Game name", WIZARD_GAME], ["Process name (e.g. game.exe)", "game.exe"]]),
          click("button", "Add a game manually"),
        ],
        companions: [
          click("button", "Next"),
          ["contains", "body", "Crew Chief"],
          ["lacks", "body", "Scanning"],
          ...WIZARD_COMPANIONS.flatMap((name) => form("Add a companion manually", [["Companion name", name], ["Path to executable", "/usr/bin/true"]])),
          click("button", "Add a companion manually"),
        ],
        wire: [click("button", "Next"), ["contains", "body", "08 / 08"]],
      };
      for (const [step, reach] of Object.entries(steps)) {
        for (const size of SIZES) {
          await resize(app, size);
          await visit(`${size[0]} ${fontSize[0]} ${density[0]} wizard ${step}`, size === SIZES[0] ? reach : []);
        }
      }
    }
  }
  const seconds = (ms) => (ms / 1000).toFixed(1);
  console.log(`# ${states} states in ${seconds(Date.now() - started)} s (main window ${seconds(mainDone - started)} s)`);
  assert.ok(failures.length === 0, `${failures.length} states with problems:\n  ${failures.join("\n  ")}`);
  if ("840 medium compact".includes(only)) assert.equal(checkedNames, NAME_ROOM.length, "the name's room looked at");
});

await run();
