// A player's day on the real program: a game and a companion made in the
// editors, a second companion made and both linked in the add dialog, a delay
// edited in place, two links reordered by dragging and from the keyboard, a
// stand-in game started (now-playing bar, RUN, the clock) and stopped (the
// session in its tab), its removal asked and kept.
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { assert, onCleanup, shot, sleep, spawnFakeGame, startMainWindow, test, run, waitFor, workDir } from "./lib/harness.mjs";

const require = createRequire(join(process.env.TOVRIN_SOURCE_DIR, "ui", "package.json"));
const { By, Key } = require("selenium-webdriver");

// The monitor sees every process on the machine: a name of this run's own
// keeps a parallel run's stand-in game from counting as ours.
const GAME_EXE = `racer${process.pid}.exe`;

async function mainWindow() {
  const app = await startMainWindow();
  // Elements that a click brings up appear on the page's next render.
  await app.driver.manage().setTimeouts({ implicit: 5000 });
  return app;
}

const pageText = (app) => app.script("return document.getElementById('root').textContent");
const css = (app, selector) => app.driver.findElement(By.css(selector));
const labelled = (app, label) => css(app, `[aria-label="${label}"]`);
const placeholder = (app, text) => css(app, `input[placeholder="${text.replace(/\\/g, "\\\\")}"]`);
const buttonNamed = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

async function waitForText(app, text, timeoutMs = 20000) {
  await waitFor(async () => (await pageText(app)).includes(text), { what: `"${text}"`, timeoutMs });
}

/** Texts of the companions table's rows, top to bottom. */
const rowTexts = (app) =>
  app.script("return [...document.querySelectorAll('[data-testid=companion-row]')].map((r) => r.textContent)");

async function type(app, element, text) {
  await element.clear();
  await element.sendKeys(text);
}

test("editors, dialog, delay, drag, a running game and its session", async () => {
  const app = await mainWindow();

  // A new game through the game editor.
  await labelled(app, "Add game").click();
  await waitForText(app, "New game");
  const save = () => buttonNamed(app, "Save");
  assert.equal(await (await save()).isEnabled(), false, "Save without a name");
  await type(app, await placeholder(app, "iRacing"), "Fake Racer");
  await type(app, await placeholder(app, "AMS2AVX.exe"), ` ${GAME_EXE} `);
  await (await labelled(app, "Set color to #3B82F6")).click();
  await shot(app, "views-game-editor");
  await (await save()).click();
  await waitFor(async () => !(await pageText(app)).includes("New game"), { what: "the editor to close" });
  const [stored] = await app.invoke("get_games");
  assert.deepEqual(
    [stored.name, stored.exe_name, stored.exe_path, stored.icon, stored.color],
    ["Fake Racer", GAME_EXE, null, "🎮", "#3B82F6"],
    "the stored game",
  );
  await waitFor(() => app.script("return !!document.querySelector('h2') && document.querySelector('h2').textContent === 'Fake Racer'"), {
    what: "the game header",
  });

  // A companion through the companion editor (sidebar, companions list).
  await app.driver.findElement(By.xpath("//aside//button[@role='tab'][normalize-space()='companions']")).click();
  await labelled(app, "Add companion").click();
  await waitForText(app, "New companion");
  await type(app, await placeholder(app, "Crew Chief"), "Overlay A");
  await type(app, await placeholder(app, "~/.wine/drive_c/Program Files/…"), "/bin/sleep");
  await type(app, await placeholder(app, "--minimized --no-update"), "45");
  await shot(app, "views-companion-editor");
  await (await save()).click();
  await waitFor(async () => !(await pageText(app)).includes("New companion"), { what: "the companion editor to close" });
  await waitForText(app, "Overlay A");

  // Back to the game: link Overlay A and a companion made in the dialog.
  await app.driver.findElement(By.xpath("//aside//button[@role='tab'][normalize-space()='games']")).click();
  await app.driver.findElement(By.xpath("//aside//button[contains(., 'Fake Racer')]")).click();
  await waitForText(app, "No companions assigned");
  await shot(app, "views-companions-empty");
  await buttonNamed(app, "Add companion").click();
  await waitForText(app, "Available companions");
  await app.driver.findElement(By.xpath("//div[@role='dialog']//button[contains(., 'Overlay A')]")).click();
  const delay = await labelled(app, "Delay of Overlay A");
  await delay.sendKeys(Key.BACK_SPACE, "2");
  await buttonNamed(app, "Create new companion").click();
  await type(app, await placeholder(app, "Name (e.g., Discord, OBS Studio)"), "Telemetry B");
  await type(app, await placeholder(app, "Executable path..."), "/bin/true");
  await buttonNamed(app, "Create").click();
  await app.driver.findElement(By.xpath("//div[@role='dialog']//button[contains(., 'Telemetry B')]")).click();
  await waitForText(app, "2 companions selected");
  await shot(app, "views-add-dialog");
  await buttonNamed(app, "Add (2)").click();
  await waitFor(async () => (await rowTexts(app)).length === 2, { what: "two links in the table" });
  let rows = await rowTexts(app);
  assert.ok(rows[0].includes("Overlay A") && rows[0].includes("+2s"), `first row ${rows[0]}`);
  assert.ok(rows[1].includes("Telemetry B") && rows[1].includes("+0s"), `second row ${rows[1]}`);

  // The second link's delay, edited in place; Escape in a second edit keeps the first value.
  const delayButtons = await app.driver.findElements(By.css('[data-testid=companion-row] button[title="Launch delay (seconds)"]'));
  await delayButtons[1].click();
  let field = await css(app, 'input[aria-label="Launch delay (seconds)"]');
  await field.sendKeys(Key.BACK_SPACE, "3");
  await shot(app, "views-delay-edit");
  await field.sendKeys(Key.ENTER);
  await waitFor(async () => (await rowTexts(app))[1].includes("+3s"), { what: "the new delay" });
  // With the game editor open beside the table, Escape in the delay field cancels only that edit.
  await labelled(app, "Game settings").click();
  await waitForText(app, "Edit game");
  await (await app.driver.findElements(By.css('[data-testid=companion-row] button[title="Launch delay (seconds)"]')))[1].click();
  field = await css(app, 'input[aria-label="Launch delay (seconds)"]');
  await field.sendKeys(Key.BACK_SPACE, "9", Key.ESCAPE);
  // The field closes on the same key that would send a change or close the
  // editor; a call after it reaches the program behind anything that was sent.
  await waitFor(async () => !(await app.script("return !!document.querySelector('input[aria-label=\"Launch delay (seconds)\"]')")),
    { what: "the delay field closed" });
  assert.equal((await app.invoke("get_game_companions", { gameId: stored.id }))[1].launch_delay, 3, "nothing sent");
  assert.ok((await rowTexts(app))[1].includes("+3s"), "Escape discards the edit");
  assert.ok((await pageText(app)).includes("Edit game"), "the editor stays open");
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => !(await pageText(app)).includes("Edit game"), { what: "Escape to close the editor" });

  // Drag Telemetry B's handle above Overlay A.
  const handles = await app.driver.findElements(By.css('[aria-label="Drag to reorder"]'));
  const rowEls = await app.driver.findElements(By.css("[data-testid=companion-row]"));
  const firstRect = await rowEls[0].getRect();
  const handleRect = await handles[1].getRect();
  const startX = Math.round(handleRect.x + handleRect.width / 2);
  const startY = Math.round(handleRect.y + handleRect.height / 2);
  const targetY = Math.round(firstRect.y + firstRect.height / 4);
  const actions = app.driver.actions({ async: true }).move({ x: startX, y: startY }).press();
  for (let y = startY - 2; y >= targetY; y -= 4) actions.move({ x: startX, y, duration: 16 });
  await actions.move({ x: startX, y: targetY, duration: 50 }).pause(200).release().perform();
  await waitFor(async () => (await rowTexts(app))[0].includes("Telemetry B"), { what: "the new order" });
  rows = await rowTexts(app);
  assert.ok(rows[0].startsWith("01") && rows[1].startsWith("02"), `positions ${rows}`);
  const links = await app.invoke("get_game_companions", { gameId: stored.id });
  assert.deepEqual(
    links.map((l) => [l.companion.name, l.launch_delay, l.sort_order]),
    [["Telemetry B", 3, 0], ["Overlay A", 2, 1]],
    "stored order and delays",
  );
  // From the keyboard: Space picks Overlay A up by its handle, the up arrow
  // moves it, Space puts it down, stored as a drop is.
  const overlayHandle = (await app.driver.findElements(By.css('[aria-label="Drag to reorder"]')))[1];
  await app.script("arguments[0].focus();", overlayHandle);
  // Each key waits for the list's answer to the one before: a key that comes
  // before the list has taken the last is lost on a busy machine.
  await app.driver.actions().sendKeys(Key.SPACE).perform();
  await waitFor(() => app.script("return document.activeElement.getAttribute('aria-pressed') === 'true'"), {
    what: "the companion picked up",
  });
  await app.driver.actions().sendKeys(Key.ARROW_UP).perform();
  // The list says where the item is over; over another one, it has moved.
  await waitFor(async () => {
    const said = await app.script("return [...document.querySelectorAll('[id^=DndLiveRegion]')].map((e) => e.textContent).join(' ')");
    const over = /item (\S+) was moved over droppable area (\S+)\./.exec(said);
    return over !== null && over[1] !== over[2];
  }, { what: "the companion moved over the one above" });
  await app.driver.actions().sendKeys(Key.SPACE).perform();
  await waitFor(async () => (await rowTexts(app))[0].includes("Overlay A"), { what: "the order from the keyboard" });
  assert.deepEqual(
    (await app.invoke("get_game_companions", { gameId: stored.id })).map((l) => [l.companion.name, l.sort_order]),
    [["Overlay A", 0], ["Telemetry B", 1]],
    "the order stored from the keyboard",
  );
  await shot(app, "views-companions");

  // The game starts: the bar, its clock and RUN.
  const fake = spawnFakeGame(GAME_EXE);
  await waitFor(() => app.script("return !!document.querySelector('[data-testid=now-playing]')"), {
    what: "the now-playing bar",
    timeoutMs: 30000,
  });
  const barText = () => app.script("return document.querySelector('[data-testid=now-playing]').textContent");
  assert.ok((await barText()).includes("Fake Racer"), "the bar names the game");
  await waitFor(async () => (await rowTexts(app)).some((r) => r.includes("Overlay A") && r.includes("RUN")), {
    what: "Overlay A running",
    timeoutMs: 40000,
  });
  const clock = (text) => /\+(\d+:)?\d\d:\d\d/.exec(text)?.[0];
  const before = clock(await barText());
  assert.ok(before, `a clock in ${await barText()}`);
  await waitFor(async () => clock(await barText()) !== before, { what: "the clock to tick", timeoutMs: 5000 });
  assert.ok(/\d\d\/02/.test(await barText()), `counts in ${await barText()}`);
  await shot(app, "views-now-playing");

  // It stops: the bar goes, the session is listed.
  fake.stop();
  try {
    await waitFor(() => app.script("return !document.querySelector('[data-testid=now-playing]')"), {
      what: "the bar to go",
      timeoutMs: 30000,
    });
  } catch (e) {
    console.log(`# statuses ${JSON.stringify(await app.invoke("get_status"))}; game exited: ${fake.child.exitCode ?? fake.child.signalCode}`);
    throw e;
  }
  await app.driver.findElement(By.xpath("//button[@role='tab'][normalize-space()='sessions']")).click();
  await waitFor(() => app.script("return document.querySelectorAll('[data-testid=session-row]').length === 1"), {
    what: "one session",
  });
  const session = await app.script("return document.querySelector('[data-testid=session-row]').textContent");
  assert.ok(session.startsWith("001") && session.endsWith("Done"), `session row ${session}`);
  assert.ok(/\d+S|\d+M/.test(session), `a duration in ${session}`);
  const local = await app.script(`
    const d = new Date(); const two = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());`);
  assert.ok(session.includes(local), `today's local date in ${session}`);
  await waitForText(app, "001");
  await shot(app, "views-sessions");

  // A change of the game list reloads the sidebar's week: today's column holds the session.
  // First the removal asked and answered by the keyboard: Enter and Space on
  // Cancel, where the question opens, keep the game and its play history.
  await labelled(app, "Game settings").click();
  await waitForText(app, "Edit game");
  for (const key of [Key.ENTER, Key.SPACE]) {
    await buttonNamed(app, "Remove").click();
    await css(app, "[role=alertdialog]");
    assert.equal(await app.script("return document.querySelector('[role=alertdialog] p').textContent"),
      'Remove "Fake Racer" and all its companion settings? Its play history is deleted with it.', "the question");
    assert.equal(await app.script("return document.activeElement.textContent"), "Cancel", "the focus on Cancel");
    await app.driver.actions().sendKeys(key).perform();
    await waitFor(() => app.script("return !document.querySelector('[role=alertdialog]')"), { what: "the dialog answered" });
    assert.equal((await app.invoke("get_games")).length, 1, "the game kept");
    assert.equal((await app.invoke("get_sessions", { gameId: stored.id, limit: 50 })).length, 1, "its session kept");
    assert.ok((await pageText(app)).includes("Edit game"), "the editor still open");
  }
  await (await labelled(app, "Set color to #22C55E")).click();
  await (await save()).click();
  await waitFor(async () => !(await pageText(app)).includes("Edit game"), { what: "the editor to close" });
  const today = () =>
    app.script("const c = [...document.querySelectorAll('[data-testid=mini-column]')].at(-1); return c && c.children.length === 1 && c.firstElementChild.style.background");
  await waitFor(async () => /34, 197, 94/.test(String(await today())), { what: "today's segment in the new colour" });
  const columns = await app.driver.findElements(By.css("[data-testid=mini-column]"));
  await app.driver.actions({ async: true }).move({ origin: columns[6] }).perform();
  const tip = await waitFor(() => app.script("const t = document.querySelector('aside [role=tooltip]'); return t && t.textContent"), {
    what: "the week tooltip",
  });
  assert.ok(tip.startsWith(`${local} — `) && tip.includes("Fake Racer"), `tooltip ${tip}`);
  await shot(app, "views-sidebar-week");
});

// A game whose program file went away: its editor says so. A companion whose
// file went away, launched by hand for that game, which is not running: the
// row says ERR and why, the log says the same, and a click once the file is
// back starts it. Removing it asks in the page's own dialog.
test("a hand launch that fails says why in its row; a removal asks in the page's own dialog", async () => {
  const app = await mainWindow();
  // Its game was stored with a program file that has since been removed.
  const gameFile = join(workDir, `idle-racer-${process.pid}.exe`);
  writeFileSync(gameFile, "MZ");
  const game = await app.invoke("add_game", { game: { name: "Idle Racer", exe_name: `idle${process.pid}.exe`, exe_path: gameFile } });
  rmSync(gameFile);
  const file = join(workDir, `pit-radio-${process.pid}.sh`);
  const companion = await app.invoke("add_companion", { companion: { name: "Pit Radio", exe_path: file, args: "120" } });
  await app.invoke("add_game_companion", { gc: { game_id: game.id, companion_id: companion.id } });
  await app.reload();
  await app.driver.findElement(By.xpath("//aside//button[contains(., 'Idle Racer')]")).click();
  await waitFor(async () => (await rowTexts(app)).some((r) => r.includes("Pit Radio") && r.includes("IDLE")), { what: "the idle row" });
  await labelled(app, "Game settings").click();
  const missing = await waitFor(() => app.script("const l = document.querySelector('[data-testid=program-missing]'); return l && l.textContent"), {
    what: "the editor's line on the missing program",
  });
  assert.equal(missing, "No file at this path any more. Browse to where the game is now, or clear the path.");
  await shot(app, "views-game-path-missing");
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => !(await pageText(app)).includes("Edit game"), { what: "Escape to close the editor" });

  await labelled(app, "Launch").click();
  await waitFor(async () => (await rowTexts(app))[0].includes("ERR"), { what: "ERR in the row" });
  const statusCell = () => app.script("return document.querySelector('[data-testid=companion-row] [aria-label=\"Launch companion\"]').title");
  assert.equal(await statusCell(), `File not found: ${file}. Check the companion's program path. Click to try again`);
  assert.ok(
    app.log().includes(`Failed to launch companion Pit Radio: Failed to spawn ${file}: No such file or directory (not_found)`),
    "the log names the reason",
  );
  // The program keeps the failure under the game, so the poll that follows shows it too.
  const failedIn = (statuses) =>
    statuses.some((s) => s.game_id === game.id && !s.running &&
      s.companion_statuses.some((c) => c.companion_id === companion.id && c.status === "error" && c.detail === file));
  await waitFor(async () => failedIn(await app.invoke("get_status")) && (await rowTexts(app))[0].includes("ERR"), {
    what: "the failure kept by the program",
  });
  await app.driver.actions({ async: true }).move({ origin: await labelled(app, "Launch companion") }).perform();
  await shot(app, "views-launch-failed");

  const pidFile = `${file}.pid`;
  writeFileSync(file, `#!/bin/sh\necho $$ > '${pidFile}'\nexec sleep "$1"\n`);
  chmodSync(file, 0o755);
  onCleanup(() => {
    try {
      process.kill(Number(readFileSync(pidFile, "utf8")));
    } catch {
      // Not started, or gone.
    }
  });
  await labelled(app, "Launch companion").click();
  await waitFor(async () => (await rowTexts(app))[0].includes("RUN"), { what: "RUN after the retry" });
  assert.equal(await app.script("return document.querySelector('[data-testid=companion-row] [aria-label=\"Stop companion\"]').title"), "Click to stop");
  await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, "utf8").trim() !== "", { what: "the companion's own pid" });
  rmSync(file, { force: true });

  // Removing the companion: the page's own question, opened on Cancel; Escape
  // keeps it, Enter on Cancel keeps it, Enter on Remove removes it.
  await app.driver.findElement(By.xpath("//aside//button[@role='tab'][normalize-space()='companions']")).click();
  await app.driver.findElement(By.xpath("//aside//button[contains(., 'Pit Radio')]")).click();
  await waitForText(app, "Edit companion");
  await buttonNamed(app, "Remove").click();
  await css(app, "[role=alertdialog]");
  assert.equal(
    await app.script("return document.querySelector('[role=alertdialog] p').textContent"),
    'Remove "Pit Radio"? It will be removed from every game it\'s assigned to.',
  );
  // A script dialog of the web engine would stand open now, and WebDriver would refuse the next script.
  assert.equal(await app.script("return document.querySelector('[role=alertdialog]').contains(document.activeElement) && document.activeElement.textContent"),
    "Cancel", "the focus inside, on Cancel");
  await shot(app, "views-remove-dialog");
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => app.script("return !document.querySelector('[role=alertdialog]')"), { what: "the dialog to go" });
  assert.ok((await pageText(app)).includes("Edit companion"), "Escape answered the dialog only");
  assert.equal(await app.script("return document.activeElement.textContent"), "Remove", "the focus back on Remove");
  const named = async () => (await app.invoke("get_companions")).filter((c) => c.name === "Pit Radio").length;
  assert.equal(await named(), 1, "nothing removed");
  await buttonNamed(app, "Remove").click();
  await css(app, "[role=alertdialog]");
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(() => app.script("return !document.querySelector('[role=alertdialog]')"), { what: "Enter on Cancel to close the dialog" });
  assert.equal(await named(), 1, "Enter on Cancel removed nothing");
  await buttonNamed(app, "Remove").click();
  await css(app, "[role=alertdialog]");
  await app.driver.actions().sendKeys(Key.TAB).perform();
  await waitFor(async () => (await app.script("return document.activeElement.textContent")) === "Remove", { what: "Tab to Remove" });
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(async () => (await named()) === 0, { what: "the companion removed" });
  await waitFor(async () => !(await pageText(app)).includes("Edit companion"), { what: "the editor to close" });
});

await run();
