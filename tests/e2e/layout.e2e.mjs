// The page as a player sees it, at the default window size (840 × 560) and
// the smallest one (680 × 400): realistic data (four games with long names
// and emoji, twelve companions on one game, 130 sessions over six weeks, a
// running stand-in game), the week tooltip, the empty state at every text
// size, the views beside an open editor, and keyboard focus.
import { createRequire } from "node:module";
import { join } from "node:path";
import { assert, programVersion, shot, spawnFakeGame, test, run, waitFor } from "./lib/harness.mjs";
import { GAME_EXE, LONG_NAME, SIZES, mainWindow, seed, showAt } from "./lib/realistic.mjs";

const require = createRequire(join(process.env.TOVRIN_SOURCE_DIR, "ui", "package.json"));
const { By, Key, Origin } = require("selenium-webdriver");

const css = (app, selector) => app.driver.findElement(By.css(selector));
const buttonNamed = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));
const tab = (app, id) => app.driver.findElement(By.xpath(`//main//button[@role='tab'][normalize-space()='${id}']`));

/**
 * What the elements a selector finds take on screen: the extent of their
 * contents (the text as drawn, which may stand out of its box) and whether
 * their own box clips it.
 */
const RECTS = `
  return [...document.querySelectorAll(arguments[0])].map((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const r = range.getBoundingClientRect();
    const clips = getComputedStyle(el).overflowX !== "visible" || getComputedStyle(el).width === "0px";
    return { text: el.textContent, shown: el.getClientRects().length > 0, left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height,
             cut: clips && el.scrollWidth > el.clientWidth + 0.5 };
  });`;
const rects = (app, selector) => app.script(RECTS, selector);

/** How many lines each text node of the element stands on. */
const LINES_OF_TEXTS = `
  const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT);
  const out = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    out.push([node.textContent, tops.size]);
  }
  return out;`;

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const inside = (inner, outer, what) =>
  assert.ok(
    inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5,
    `${what} ${JSON.stringify(inner)} inside ${JSON.stringify(outer)}`,
  );

test("the week tooltip keeps inside the window and cuts a long name", async () => {
  const app = await mainWindow();
  await seed(app);
  for (const size of SIZES) {
    await showAt(app, size, "document.querySelectorAll('[data-testid=mini-column] > div').length > 7");
    const columns = await app.driver.findElements(By.css("[data-testid=mini-column]"));
    for (let i = 0; i < columns.length; i++) {
      await app.driver.actions({ async: true }).move({ origin: columns[i] }).perform();
      const box = await waitFor(async () => (await rects(app, "aside [role=tooltip]"))[0], { what: `the tooltip of column ${i}` });
      const where = `${size.join(" × ")}, column ${i}`;
      inside(box, { left: 0, right: size[0], top: 0, bottom: size[1] }, `the tooltip (${where})`);
      const sidebar = (await rects(app, "aside"))[0];
      assert.ok(box.right <= sidebar.right + 0.5, `the tooltip stays over the sidebar (${where})`);
      assert.ok(box.width >= 100 - 0.5, `at least 100 px wide (${where})`);
      const texts = await app.script(`
        const tip = document.querySelector("aside [role=tooltip]");
        return [...tip.querySelectorAll("span")].filter((s) => s.textContent).map((s) => ({
          text: s.textContent, cut: s.scrollWidth > s.clientWidth + 0.5, ellipsis: getComputedStyle(s).textOverflow,
        })).concat([{ text: tip.firstElementChild.textContent, cut: tip.firstElementChild.scrollWidth > tip.firstElementChild.clientWidth + 0.5 }]);`);
      const long = texts.find((t) => t.text === LONG_NAME);
      if (long) assert.ok(long.cut && long.ellipsis === "ellipsis", `the long name is cut with an ellipsis (${where})`);
      for (const t of texts.filter((t) => t.text !== LONG_NAME)) assert.ok(!t.cut, `"${t.text}" is not cut (${where})`);
      if (i === 0) await shot(app, `layout-tooltip-first-${size[0]}`);
      if (i === columns.length - 1) await shot(app, `layout-tooltip-last-${size[0]}`);
    }
  }
});

test("the empty state's paragraph stands on two lines at every text size", async () => {
  const app = await mainWindow();
  for (const density of ["compact", "spacious"]) {
    await app.invoke("update_setting", { key: "compact_mode", value: density });
    for (const fontSize of ["xsmall", "small", "medium", "large", "xlarge"]) {
      await app.invoke("update_setting", { key: "font_size", value: fontSize });
      for (const size of density === "compact" ? SIZES : [SIZES[1]]) {
        await showAt(app, size, "document.querySelector('main p')");
        const where = `${fontSize}, ${density}, ${size.join(" × ")}`;
        const paragraph = await css(app, "main p");
        assert.deepEqual(
          await app.script(LINES_OF_TEXTS, paragraph),
          [
            ["Tovrin detects running sim racing titles", 1],
            ["and launches your companion apps automatically", 1],
          ],
          `lines of the paragraph (${where})`,
        );
        inside((await rects(app, "main p"))[0], (await rects(app, "main"))[0], `the paragraph (${where})`);
        if (density === "compact" && (fontSize === "medium" || fontSize === "xlarge")) {
          await shot(app, `layout-empty-${fontSize}-${size[0]}`);
        }
      }
    }
  }
});

/** Every label, value and number of the main area: inside it, not cut and not overlapping its neighbours. */
async function checkReadable(app, selector, where) {
  const main = (await rects(app, "main"))[0];
  // A column that gave way to a narrow main area is not drawn at all; its value is in the row's tooltip.
  const found = (await rects(app, selector)).filter((r) => r.shown);
  assert.ok(found.length > 0, `${selector} (${where})`);
  for (const r of found) {
    inside(r, main, `"${r.text}" (${where})`);
    assert.ok(!r.cut, `"${r.text}" is not cut (${where})`);
  }
  return found;
}

function checkApart(found, where) {
  for (let i = 0; i < found.length; i++) {
    for (let j = i + 1; j < found.length; j++) {
      assert.ok(!overlaps(found[i], found[j]), `"${found[i].text}" and "${found[j].text}" do not overlap (${where})`);
    }
  }
}

/**
 * Where the main area is too narrow to stand beside the open editor, the
 * editor covers it as a sheet and the main area takes no clicks: the sheet
 * is closed with Escape before the main area is used. Answers whether it was
 * a sheet.
 */
async function closeSheet(app, at) {
  const [inert, panel, main] = await app.script(
    "return [document.querySelector('main').inert, document.querySelector('[data-testid=side-panel]').getBoundingClientRect().toJSON(), document.querySelector('main').getBoundingClientRect().toJSON()]",
  );
  if (!inert) return false;
  inside(main, panel, `the main area under the sheet (${at})`);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => app.script("return !document.querySelector('[data-testid=side-panel]') && !document.querySelector('main').inert"), {
    what: "the sheet to close",
  });
  return true;
}

test("an open editor leaves every column, value and name readable beside the main area", async () => {
  const app = await mainWindow();
  await seed(app);
  spawnFakeGame(GAME_EXE);
  const ready = "document.querySelector('[data-testid=now-playing]') && document.querySelectorAll('[data-testid=companion-row]').length === 12 && document.querySelector('main h2')";
  for (const size of SIZES) {
    const at = size.join(" × ");
    await showAt(app, size, ready);
    await css(app, '[aria-label="Game settings"]').click();
    await waitFor(() => app.script("return !!document.querySelector('[data-testid=side-panel]')"), { what: "the game editor" });
    await waitFor(
      () => app.script("return document.querySelector('[data-testid=side-panel]').getAnimations().every((a) => a.playState === 'finished')"),
      { what: "the panel's slide-in to end" },
    );

    // The editor's eight colour swatches stand on one row.
    const swatches = await app.script("return [...document.querySelectorAll(\"[aria-label^='Set color to']\")].map((b) => b.getBoundingClientRect())");
    assert.equal(swatches.length, 8, "eight swatches");
    assert.ok(swatches.every((s) => Math.abs(s.top - swatches[0].top) < 1), `the swatches on one row (${at}): ${swatches.map((s) => s.top)}`);
    // At the default text size and density a game's view stays beside the editor in the default window; in the
    // narrow one the main area beside it could not hold a companion row on one line, so the editor covers it.
    const narrow = size[0] < 840;
    assert.equal(await closeSheet(app, at), narrow, `the editor ${narrow ? "over" : "beside"} the main area (${at})`);

    // The header: the name keeps a readable width, the figures stay whole.
    const name = await app.script("return document.querySelector('main h2').getBoundingClientRect().width");
    assert.ok(name >= 60, `the game name is ${name} px wide (${at})`);
    const header = "main > div:first-child";
    checkApart(
      await checkReadable(app, `${header} .font-mono, ${header} .uppercase, ${header} [aria-label='Game settings']`, `header, ${at}`),
      `header, ${at}`,
    );

    // The companions table: header labels apart and whole, nothing scrolls sideways, every cell inside.
    const where = `companions table, ${at}`;
    const labels = await checkReadable(app, "main [role=tablist] + div > div > div:first-child .uppercase", where);
    // Only the position, the delay and auto-close give way; the rest keep their order.
    const kept = labels.map((l) => l.text);
    const giveWay = new Set(["#", "Delay", "Ac"]);
    assert.deepEqual(kept, ["#", "Companion", "Delay", "Ac", "Status"].filter((l) => kept.includes(l) || !giveWay.has(l)), `the table's header (${where})`);
    checkApart(labels, where);
    const scroller = await app.script("const s = document.querySelector('main [role=tablist]').nextElementSibling; return [s.scrollWidth, s.clientWidth];");
    assert.ok(scroller[0] <= scroller[1], `no sideways scrolling (${where}): ${scroller}`);
    await checkReadable(app, "[data-testid=companion-row] .font-mono, [data-testid=companion-row] button[aria-label$=' companion']", where);
    const rows = await app.script("return [...document.querySelectorAll('[data-testid=companion-row]')].map((r) => r.scrollWidth - r.clientWidth)");
    assert.ok(rows.every((extra) => extra <= 0), `no row overflows (${where}): ${rows}`);
    await shot(app, `layout-companions-editor-${size[0]}`);


    // The sessions tab: the four figures on one line each, inside their cells, labels clear of the edges.
    await tab(app, "sessions").click();
    await waitFor(() => app.script("return document.querySelectorAll('[data-testid=session-row]').length === 50"), { what: "the sessions" });
    const stats = await app.script(`
      return [...document.querySelectorAll("main [role=tablist] + div > div > div:first-child > div:not([aria-hidden])")].map((cell) => {
        const [label, value] = cell.children;
        const c = cell.getBoundingClientRect(), l = label.getBoundingClientRect(), v = value.getBoundingClientRect();
        return { label: label.textContent, value: value.textContent, cell: [c.top, c.bottom, c.left, c.right], labelTop: l.top, labelLeft: l.left,
                 valueBottom: v.bottom, valueRight: v.right, valueLines: v.height / parseFloat(getComputedStyle(value).fontSize) };
      });`);
    assert.deepEqual(stats.map((s) => [s.label, s.value]), [["Total time", "26H 15M"], ["This week", stats[1].value], ["Sessions", "100"], ["Avg", "16M"]], "the figures");
    for (const s of stats) {
      const w = `${s.label}, ${at}`;
      assert.ok(s.valueLines < 1.5, `"${s.value}" on one line (${w})`);
      assert.ok(s.labelTop >= s.cell[0] + 3 && s.valueBottom <= s.cell[1] - 3, `"${s.label}" and "${s.value}" clear of the cell's edges (${w}): ${JSON.stringify(s)}`);
      assert.ok(s.labelLeft >= s.cell[2] && s.valueRight <= s.cell[3] + 0.5, `"${s.value}" inside its cell (${w}): ${JSON.stringify(s)}`);
    }
    const axis = await checkReadable(app, "main div:has(> [data-testid=chart-slot]) + div > span", `the week's days, ${at}`);
    for (let i = 1; i < axis.length; i++) assert.ok(axis[i].left - axis[i - 1].right >= 1.5, `${axis[i - 1].text} and ${axis[i].text} apart (${at})`);
    const firstSession = "main div:not([data-testid]) + [data-testid=session-row]";
    await app.script(`document.querySelector("${firstSession}").scrollIntoView({ block: "end" })`);
    const sessionCells = await checkReadable(app, `${firstSession} .font-mono, ${firstSession} .uppercase`, `session row, ${at}`);
    checkApart(sessionCells, `session row, ${at}`);
    const sessionHead = await checkReadable(app, "main div:not([data-testid]):has(+ [data-testid=session-row]) .uppercase", `sessions header, ${at}`);
    checkApart(sessionHead, `sessions header, ${at}`);
    await shot(app, `layout-sessions-editor-${size[0]}`);
    await tab(app, "companions").click();

    // The settings screen beside a new game's editor: the sections' names and the About texts inside the main area.
    await css(app, '[aria-label="App settings"]').click();
    await css(app, 'aside [aria-label="Add game"]').click();
    await waitFor(() => app.script("return !!document.querySelector('[data-testid=side-panel]') && document.body.textContent.includes('App information and updates.')"), {
      what: "the settings screen beside the editor",
    });
    await waitFor(() => app.script("return document.querySelector('main').textContent.includes(arguments[0])", `v${programVersion}`), { what: "the version" });
    checkApart(await checkReadable(app, "main nav button", `settings sections, ${at}`), `settings sections, ${at}`);
    await checkReadable(app, "main nav + div .font-mono, main nav + div button", `about, ${at}`);
    await shot(app, `layout-settings-editor-${size[0]}`);
    await closeSheet(app, at);
    await css(app, '[aria-label="Close settings"]').click();

    // The page is as high and as wide as the window, at the default and the largest text size.
    for (const fontSize of ["medium", "xlarge"]) {
      await app.invoke("update_setting", { key: "font_size", value: fontSize });
      await showAt(app, size, ready);
      const page = await app.script("const d = document.documentElement; return [d.scrollWidth, d.scrollHeight, innerWidth, innerHeight]");
      assert.ok(page[0] <= page[2] && page[1] <= page[3], `the page ${page[0]} × ${page[1]} in a ${page[2]} × ${page[3]} window (${fontSize})`);
    }
    await app.invoke("update_setting", { key: "font_size", value: "medium" });
    await showAt(app, size, ready);
    await shot(app, `layout-companions-${size[0]}`);
    await tab(app, "sessions").click();
    await waitFor(() => app.script("return document.querySelectorAll('[data-testid=session-row]').length === 50"), { what: "the sessions" });
    await shot(app, `layout-sessions-${size[0]}`);
  }
});

test("keyboard focus stays in the add-companion dialog and reveals a row's hidden buttons", async () => {
  const app = await mainWindow();
  await seed(app);
  await showAt(app, SIZES[0], "document.querySelectorAll('[data-testid=companion-row]').length === 12");
  // The pointer away from the rows, so that only focus can reveal anything.
  await app.driver.actions({ async: true }).move({ x: 5, y: 5, origin: Origin.VIEWPORT }).perform();
  const focused = () =>
    app.script("const a = document.activeElement; return a && (a.getAttribute('aria-label') || a.textContent.trim()) + (a.closest('[role=dialog]') ? ' [dialog]' : '');");

  // Tab to the first row's drag handle: it and the row's remove button show.
  const add = await buttonNamed(app, "Add companion");
  const opacity = (label) => app.script(`return getComputedStyle(document.querySelector('[data-testid=companion-row] [aria-label="${label}"]')).opacity`);
  assert.equal(await opacity("Drag to reorder"), "0", "the handle hidden at rest");
  await app.script("document.querySelector('main [role=tab]').focus()");
  for (let i = 0; i < 20 && (await focused()) !== "Drag to reorder"; i++) await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(await focused(), "Drag to reorder", "Tab reaches the first row's handle");
  await waitFor(async () => (await opacity("Drag to reorder")) === "1" && (await opacity("Remove from game")) === "1", {
    what: "the handle and the remove button under keyboard focus",
    timeoutMs: 3000,
  });
  await shot(app, "layout-row-focus");
  for (let i = 0; i < 10 && (await focused()) !== "Remove from game"; i++) await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(await focused(), "Remove from game", "Tab reaches the remove button");
  assert.equal(await opacity("Remove from game"), "1", "the remove button shows while focused");

  // The dialog: Tab and Shift+Tab cycle inside it; closing gives focus back to its opener.
  await add.click();
  await waitFor(async () => (await focused()).endsWith("[dialog]") || (await focused()) === "Add Companions", { what: "focus in the dialog" });
  const seen = new Set();
  for (let i = 0; i < 20; i++) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
    const now = await focused();
    assert.ok(now.endsWith("[dialog]"), `Tab ${i + 1} stays in the dialog (at ${now})`);
    seen.add(now);
  }
  assert.ok(seen.has("Close [dialog]") && seen.has("Cancel [dialog]"), `Tab cycles through the dialog: ${[...seen]}`);
  for (let i = 0; i < 15; i++) {
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    const now = await focused();
    assert.ok(now.endsWith("[dialog]"), `Shift+Tab ${i + 1} stays in the dialog (at ${now})`);
  }
  await shot(app, "layout-dialog-focus");
  for (let i = 0; i < 30 && (await focused()) !== "Cancel [dialog]"; i++) await app.driver.actions().sendKeys(Key.TAB).perform();
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(() => app.script("return !document.querySelector('[role=dialog]')"), { what: "the dialog to close" });
  assert.equal(await focused(), "Add companion", "focus back on the button that opened the dialog");
});

test("an editor opened by keyboard takes the focus and gives it back; a delay keeps it after Enter", async () => {
  const app = await mainWindow();
  await seed(app);
  const focused = () =>
    app.script(`const a = document.activeElement;
      return a && [a.getAttribute("aria-label") || a.getAttribute("placeholder") || a.getAttribute("title") || a.textContent.trim(),
                   !!a.closest("[data-testid=side-panel]"), a.matches(":focus-visible")];`);
  const panelGone = () => waitFor(() => app.script("return !document.querySelector('[data-testid=side-panel]')"), { what: "the panel to close" });
  for (const size of SIZES) {
    const at = size.join(" × ");
    await showAt(app, size, "document.querySelectorAll('[data-testid=companion-row]').length === 12");
    // Enter on the gear: the cursor in the editor's name; Escape: back on the gear.
    await app.script("document.querySelector('[aria-label=\"Game settings\"]').focus()");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await focused())[0] === "iRacing", { what: `the game editor's name field focused (${at})` });
    assert.deepEqual((await focused()).slice(0, 2), ["iRacing", true], `focus in the panel (${at})`);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await panelGone();
    assert.deepEqual((await focused()).slice(0, 2), ["Game settings", false], `focus back on the gear (${at})`);
    // The sidebar's add button for companions, closed with Back by keyboard.
    await app.script("document.querySelectorAll('aside [role=tab]')[1].click(); document.querySelector('aside [aria-label=\"Add companion\"]').focus()");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await focused())[0] === "Crew Chief", { what: `the companion editor's name field focused (${at})` });
    await app.script("document.querySelector('[data-testid=side-panel] [aria-label=Cancel]').focus()");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await panelGone();
    assert.deepEqual((await focused()).slice(0, 2), ["Add companion", false], `focus back on the sidebar's button (${at})`);
    await app.script("document.querySelectorAll('aside [role=tab]')[0].click()");
  }
  // A delay edited by keyboard: after Enter the focus, and its ring, stay on the delay.
  // (Closing the companion editor left no game chosen: the page starts again on the first.)
  await showAt(app, SIZES[0], "document.querySelectorAll('[data-testid=companion-row]').length === 12");
  await app.script("document.querySelector('[data-testid=companion-row] [title=\"Launch delay (seconds)\"]').focus()");
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(() => app.script("return document.activeElement.type === 'number'"), { what: "the delay field" });
  await app.driver.actions().sendKeys(Key.BACK_SPACE, "15", Key.ENTER).perform();
  await waitFor(() => app.script("return document.querySelector('[data-testid=companion-row]').textContent.includes('+15s')"), { what: "the new delay" });
  assert.deepEqual(await focused(), ["Launch delay (seconds)", false, true], "focus and its ring on the delay after Enter");
  await shot(app, "layout-delay-focus");
});

await run();
