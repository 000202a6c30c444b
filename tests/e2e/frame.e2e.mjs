// The main window frame on the real program: the empty state of a fresh data
// folder, a game added through the commands the page uses, and screenshots.
import { assert, programVersion, startMainWindow, test, run, waitFor } from "./lib/harness.mjs";

const text = (app) => app.script("return document.getElementById('root').textContent");

test("a fresh data folder shows the empty state with its texts", async () => {
  const app = await startMainWindow();
  await waitFor(async () => (await text(app)).includes(`v${programVersion}`), { what: "the version" });
  const shown = await text(app);
  for (const expected of [
    "No games configured",
    "Add game",
    "Tovrin detects running sim racing titles",
    "and launches your companion apps automatically",
  ]) {
    assert.ok(shown.includes(expected), `the text "${expected}"`);
  }
  // Wordmark and version in the title bar, and again above the empty state.
  const marks = await app.script(`
    const bar = document.querySelector('[aria-label="Minimize"]').parentElement.parentElement;
    const rule = [...document.querySelectorAll("span")].find((s) => s.textContent === "No games configured");
    return [bar.firstElementChild.textContent, rule.parentElement.previousElementSibling.textContent];`);
  assert.deepEqual(marks, [`TOVRINv${programVersion}`, `TOVRINv${programVersion}`], "wordmark and version texts");

  const look = await app.script(`
    const root = document.documentElement;
    return {
      theme: root.getAttribute("data-theme"),
      text: root.style.getPropertyValue("--text-mult"),
      space: root.style.getPropertyValue("--space-mult"),
      background: getComputedStyle(document.body).backgroundColor,
      drag: document.querySelectorAll("[data-tovrin-drag-region]").length,
      close: !!document.querySelector('[aria-label="Close to tray"]'),
    };`);
  assert.deepEqual(
    { theme: look.theme, text: look.text, space: look.space, drag: look.drag, close: look.close },
    { theme: "dark", text: "1", space: "1", drag: 3, close: true },
    "appearance of the seeded settings",
  );
  assert.ok(look.background && look.background !== "rgba(0, 0, 0, 0)", "a painted page background");

  // The bundled faces are served and used.
  const fonts = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    Promise.all([document.fonts.load("700 14px Inter"), document.fonts.load("400 10px 'Commit Mono'")])
      .then(() => done([document.fonts.check("700 14px Inter"), document.fonts.check("400 10px 'Commit Mono'")]),
            (e) => done(String(e)));`);
  assert.deepEqual(fonts, [true, true], "Inter and Commit Mono loaded");

  // Reported, not asserted. The start screen is blank, so the first text
  // painted is the frame's own.
  const paint = await app.script(`
    const entry = performance.getEntriesByType("paint").find((p) => p.name === "first-contentful-paint");
    return entry ? Math.round(entry.startTime) : null;`);
  console.log(`# first contentful paint of the frame: ${paint} ms after navigation start`);

  const size = await app.script("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(size, [840, 560], "window size");
  console.log(`# screenshot ${await app.screenshot("frame-empty")}`);
});

test("a game added through the page's command shows in the main area", async () => {
  const app = await startMainWindow();
  const game = await app.invoke("add_game", { game: { name: "Sebring Endurance", exe_name: "sebring.exe" } });
  assert.equal(game.name, "Sebring Endurance", "stored game");
  await app.reload();
  await waitFor(async () => (await text(app)).includes("Sebring Endurance"), { what: "the game in the page" });
  const shown = await text(app);
  assert.ok(!shown.includes("No games configured"), "no empty state");
  const tabs = await app.script(
    "return [...document.querySelectorAll('[role=tab]')].map((t) => t.textContent + ':' + t.getAttribute('aria-selected'))",
  );
  assert.ok(tabs.includes("companions:true") && tabs.includes("sessions:false"), `tabs ${JSON.stringify(tabs)}`);
  console.log(`# screenshot ${await app.screenshot("frame-game")}`);
});

await run();
