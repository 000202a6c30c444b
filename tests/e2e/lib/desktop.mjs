// The desktop around the program in end-to-end tests, read and driven with
// its own tools: a window manager on Xvfb (openbox), the headless Wayland
// desktop of with-sway.sh (sway) and a tray host on it (waybar).
import { execFile, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { onCleanup, toolEnv, waitFor, workDir } from "./harness.mjs";

const run = promisify(execFile);
const output = async (cmd, args) => (await run(cmd, args, { env: toolEnv, maxBuffer: 64 << 20 })).stdout;

// ---- X11 ----------------------------------------------------------------

/** Starts openbox on the test's display; it manages windows until the test ends. */
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  onCleanup(() => wm.kill("SIGKILL"));
  await waitFor(async () => /window id #/.test(await output("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])), {
    what: "the window manager",
  });
  return wm;
}

/**
 * The X11 window of the program's window "main": title "Tovrin", class and
 * instance com.oskel.tovrin (GTK's hidden group leader has the same title).
 */
export async function x11Window() {
  return waitFor(
    async () => {
      const ids = (await output("xdotool", ["search", "--name", "^Tovrin$"]).catch(() => "")).trim().split("\n");
      for (const id of ids.filter(Boolean)) {
        if ((await xprop(id, "WM_CLASS")).includes('"com.oskel.tovrin", "com.oskel.tovrin"')) return id;
      }
      return null;
    },
    { what: "the program's X11 window" },
  );
}

/** xprop's text of some properties of a window. */
export const xprop = (id, ...names) => output("xprop", ["-id", String(id), ...names]);

/** The ICCCM state of a window: "Normal", "Iconic", or "Withdrawn" (also when it has none, as after a hide). */
export async function wmState(id) {
  const text = await xprop(id, "WM_STATE").catch(() => "");
  return text.match(/window state: (\w+)/)?.[1] ?? "Withdrawn";
}

/** The window that has the focus, as the window manager says. */
export async function activeWindow() {
  return (await output("xdotool", ["getactivewindow"]).catch(() => "")).trim();
}

// ---- Wayland (sway) -----------------------------------------------------

export const swaymsg = (...args) => output("swaymsg", args);

/** Sway's node of the program's window (by its app id), or undefined. */
export async function swayWindow(pid) {
  const find = (node) => {
    if (node.app_id === "com.oskel.tovrin" && (pid === undefined || node.pid === pid)) return node;
    for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) {
      const found = find(child);
      if (found) return found;
    }
    return undefined;
  };
  return find(JSON.parse(await swaymsg("-t", "get_tree")));
}

/**
 * Starts waybar with its tray on the Wayland desktop: a StatusNotifierWatcher
 * and tray host on the test's session bus. Answers once the host is registered.
 */
export async function startTrayHost() {
  const dir = join(workDir, "waybar");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "config"), JSON.stringify({ layer: "top", position: "top", height: 24, "modules-right": ["tray"] }));
  writeFileSync(join(dir, "style.css"), "* { font-size: 12px; }\n");
  const bar = spawn("waybar", ["-c", join(dir, "config"), "-s", join(dir, "style.css")], { stdio: "ignore" });
  onCleanup(() => bar.kill("SIGKILL"));
  await waitFor(
    async () =>
      (await output("gdbus", ["call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
        "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
        "IsStatusNotifierHostRegistered"]).catch(() => "")).includes("true"),
    { what: "the tray host" },
  );
  return bar;
}
