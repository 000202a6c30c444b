// The window on a Wayland desktop (sway, headless), where GTK draws the
// window's shadow itself: the page's minimum size, closing with and without
// a tray, and a later start bringing the window forward.
import { assert, activateTray, exitOf, launchProgram, run, startProgram, test, waitFor, workDir } from "./lib/harness.mjs";
import { startTrayHost, swaymsg, swayWindow } from "./lib/desktop.mjs";

const pageSize = (app) => app.script("return [window.innerWidth, window.innerHeight]");
// What the program asked of the compositor (WAYLAND_DEBUG=client), by request name. An object is
// written interface@id up to libwayland 1.22 (Debian 12), interface#id from 1.23 (Debian 13).
const object = "\\w+[@#]\\d+";
const requests = (app, name) => (app.log().match(new RegExp(`-> ${object}\\.${name}\\(`, "g")) ?? []).length;

test("the page never gets less than 680 x 400", async () => {
  const app = await startProgram();
  await waitFor(() => swayWindow(app.pid), { what: "the window on the desktop" });
  // Floating, GTK draws the window's shadow around the page (tiled it draws
  // none); the window's geometry on the desktop is the page.
  await swaymsg(`[pid=${app.pid}] floating enable`);
  await waitFor(
    async () => {
      const node = await swayWindow(app.pid);
      const [w, h] = await pageSize(app);
      return node?.type === "floating_con" && node.rect.width === 840 && node.rect.height === 560 && w === 840 && h === 560;
    },
    { what: "the window floating at its size" },
  );
  await swaymsg(`[pid=${app.pid}] resize set 300 200`);
  const shrunk = await waitFor(
    async () => {
      const node = await swayWindow(app.pid);
      const [w, h] = await pageSize(app);
      // Settled once the desktop shows the size the page got.
      return node && w < 840 && node.rect.width === w && node.rect.height === h && { node, page: [w, h] };
    },
    { what: "the window made smaller and settled" },
  );
  assert.ok(shrunk.node.rect.width >= 680 && shrunk.node.rect.height >= 400,
    `the window on the desktop is ${shrunk.node.rect.width} x ${shrunk.node.rect.height}`);
  assert.ok(shrunk.page[0] >= 680 && shrunk.page[1] >= 400, `the page is ${shrunk.page[0]} x ${shrunk.page[1]}`);
  assert.deepEqual(shrunk.page, [680, 400], "the page at the smallest");
  await app.screenshot("wayland-smallest");
});

test("closing minimises while no tray shows the icon, and hides once one does", async () => {
  const app = await startProgram({ env: { WAYLAND_DEBUG: "client", SPDLOG_LEVEL: "tovrin::shell::tray=info" } });
  await waitFor(() => swayWindow(app.pid), { what: "the window on the desktop" });
  const missing = /no tray shows the icon/g;
  await waitFor(() => missing.test(app.log()), { what: "the line about the missing tray" });
  assert.equal(app.log().match(missing).length, 1, "lines about the missing tray");

  // The desktop's close request, then the page's close button.
  await swaymsg(`[pid=${app.pid}] kill`);
  await waitFor(() => requests(app, "set_minimized") === 1, { what: "the window minimised by the close request" });
  await app.invoke("plugin:window|hide", { label: "main" });
  await waitFor(() => requests(app, "set_minimized") === 2, { what: "the window minimised by the page's close button" });
  assert.ok(await swayWindow(app.pid), "the window is still on the desktop");
  assert.ok(await app.visible(), "the page is still shown");

  // A tray host appears: closing now hides the window, and the tray brings it back.
  await startTrayHost();
  await waitFor(() => app.log().includes("a tray shows the icon"), { what: "the tray taking the icon" });
  await app.screenshot("wayland-tray");
  await swaymsg(`[pid=${app.pid}] kill`);
  await waitFor(async () => !(await swayWindow(app.pid)), { what: "the window hidden by the close request" });
  assert.equal(requests(app, "set_minimized"), 2, "minimised since the tray came");
  await activateTray();
  await waitFor(() => swayWindow(app.pid), { what: "the window shown by the tray" });
  await app.invoke("plugin:window|hide", { label: "main" });
  await waitFor(async () => !(await swayWindow(app.pid)), { what: "the window hidden by the page's close button" });
});

test("a second start brings a window that is behind another forward", async () => {
  const app = await startProgram({ env: { WAYLAND_DEBUG: "client" } });
  await waitFor(() => swayWindow(app.pid), { what: "the window on the desktop" });
  // Another program's window (a Tovrin of another data folder) takes the focus.
  const other = launchProgram({ env: { XDG_DATA_HOME: `${workDir}/other-data` } });
  await waitFor(async () => (await swayWindow(other.child.pid))?.focused, { what: "the other window focused" });
  assert.ok(!(await swayWindow(app.pid)).focused, "the first window lost the focus");

  // From a terminal: no activation token. The window gets the focus, or asks for attention.
  assert.equal((await exitOf(launchProgram())).code, 0, "exit status of the second start");
  await waitFor(
    async () => {
      const n = await swayWindow(app.pid);
      return n.focused || n.urgent;
    },
    { what: "the window focused or asking for attention" },
  );
  await app.screenshot("wayland-second-start");

  // From a launcher: its token goes with the request to the compositor.
  const token = `e2e-token-${process.pid}`;
  assert.equal((await exitOf(launchProgram({ env: { XDG_ACTIVATION_TOKEN: token } }))).code, 0, "exit status with a token");
  await waitFor(() => new RegExp(`xdg_activation_v1[@#]\\d+\\.activate\\("${token}"`).test(app.log()), {
    what: "the activation with the second start's token",
  });
});

await run();
