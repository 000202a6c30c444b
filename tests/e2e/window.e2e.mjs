// The window under an X11 window manager (openbox on Xvfb): closing it while
// no tray shows the icon minimises it, and a later start brings a window that
// is behind another forward.
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { assert, clickTrayItem, exitOf, launchProgram, onCleanup, run, startProgram, test, waitFor } from "./lib/harness.mjs";
import { activeWindow, startWindowManager, wmState, x11Window, xprop } from "./lib/desktop.mjs";

const exec = promisify(execFile);

test("closing without a tray minimises the window, and the tray menu brings it back", async () => {
  await startWindowManager();
  const app = await startProgram({ env: { SPDLOG_LEVEL: "tovrin::shell::tray=info" } });
  const id = await x11Window();
  await waitFor(async () => (await wmState(id)) === "Normal", { what: "the window managed" });

  // The window manager's close (as from the task bar), then the page's close button.
  await exec("wmctrl", ["-i", "-c", id]);
  await waitFor(async () => (await wmState(id)) === "Iconic", { what: "the window minimised by the close request" });
  assert.equal((app.log().match(/no tray shows the icon/g) ?? []).length, 1, "lines about the missing tray");
  await clickTrayItem(1);
  await waitFor(async () => (await wmState(id)) === "Normal", { what: "the window back by Open Dashboard" });
  await app.invoke("plugin:window|hide", { label: "main" });
  await waitFor(async () => (await wmState(id)) === "Iconic", { what: "the window minimised by the page's close button" });
  await app.screenshot("x11-minimised");
});

test("a second start brings a window that is behind another forward", async () => {
  await startWindowManager();
  const app = await startProgram();
  const id = await x11Window();
  await waitFor(async () => (await activeWindow()) === id, { what: "the window focused at start" });
  // Another window in front, with the focus.
  const front = spawn("xmessage", ["-geometry", "900x600+100+50", "in front"], { stdio: "ignore" });
  onCleanup(() => front.kill("SIGKILL"));
  await waitFor(async () => (await activeWindow()) && (await activeWindow()) !== id, { what: "the other window focused" });

  assert.equal((await exitOf(launchProgram())).code, 0, "exit status of the second start");
  // Focused, or (where the window manager keeps the focus where it is) asking for attention.
  await waitFor(
    async () => (await activeWindow()) === id || /urgency|Urgent/i.test(await xprop(id, "WM_HINTS")),
    { what: "the window focused or asking for attention" },
  );
  await app.screenshot("x11-second-start");
});

await run();
