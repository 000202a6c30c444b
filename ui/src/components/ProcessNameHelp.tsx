import { joinClasses } from "../lib/classes";

/**
 * The command that shows a running game's process name whole. The kernel's
 * own name of a process (what `ps -e` lists) is cut to 15 characters, which
 * the monitor never matches: it matches the file name that ends the program's
 * path, and a Windows game's path is its .exe's. Without "ww", ps cuts its
 * lines at the terminal's width, and with them the file name.
 */
export const processNameCommand = "ps -eww -o args";

/** What the process name is and how to read it while the game runs. */
export function ProcessNameHelp({ className }: { className?: string }) {
  return (
    <p class={joinClasses("text-10 leading-normal text-fg-faint", className)} data-testid="process-name-help">
      The file name that ends the game's path, whole, such as iRacingSim64DX11.exe. While the game runs, “
      {processNameCommand}” in a terminal lists its path; “ps -e” cuts names to 15 characters, which are never
      detected.
    </p>
  );
}
