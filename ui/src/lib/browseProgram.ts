import { api } from "../api";

/**
 * The file dialog, then the program's icon: `onPath` gets the chosen path
 * (not called when cancelled or failed), `onIcon` an extracted icon; a
 * failed extraction leaves the icon alone.
 */
export async function browseProgram(onPath: (path: string) => void, onIcon: (icon: string) => void): Promise<void> {
  let picked: string | null;
  try {
    picked = await api.browseExe();
  } catch {
    return;
  }
  if (!picked) return;
  onPath(picked);
  try {
    const icon = await api.extractIcon(picked);
    if (icon != null) onIcon(icon);
  } catch {
    // Keep the icon.
  }
}
