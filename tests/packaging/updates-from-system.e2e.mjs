// The program built without the updater (the packaging test's package), on a
// virtual display: its tray offers no "Check for updates…", and its page is
// told at start that updates come with the system's packages. Run by
// check-deb.sh through tests/e2e/run-e2e.sh; not one of the main build's
// end-to-end tests, whose program updates itself.
import { assert, run, startProgram, test, trayMenuLayout } from "../e2e/lib/harness.mjs";

test("updates from the system: no tray item to check, the page told so", async () => {
  const app = await startProgram();
  const layout = await trayMenuLayout();
  for (const label of ["Open Dashboard", "Quit"]) assert.ok(layout.includes(`'${label}'`), label);
  assert.ok(!layout.includes("Check for updates"), "no 'Check for updates…' in the tray");
  assert.equal((layout.match(/'separator'/g) || []).length, 1, "one separator");
  assert.equal(await app.script("return window.__TOVRIN_INTERNALS__.updates"), "system");
});

await run();
