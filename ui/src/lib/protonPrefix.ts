/**
 * Whether a program lies inside a Proton prefix, going by its path's names
 * alone as the program does: `…/steamapps/compatdata/<app id>/pfx/drive_c/…`
 * (steamapps, compatdata and pfx in any letter case, as Steam's folders may be
 * spelled on a case-blind drive).
 */
export function isInProtonPrefix(path: string): boolean {
  const parts = path.split("/").filter((part) => part !== "");
  // ASCII letters alone, as the program folds them.
  const same = (a: string | undefined, b: string) =>
    a !== undefined && a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b;
  for (let i = 4; i + 1 < parts.length; ++i) {
    if (
      parts[i] === "drive_c" &&
      same(parts[i - 1], "pfx") &&
      /^[0-9]+$/.test(parts[i - 2]) &&
      same(parts[i - 3], "compatdata") &&
      same(parts[i - 4], "steamapps")
    ) {
      return true;
    }
  }
  return false;
}

/** Why a companion in a Proton prefix closes with its game, whatever its link says. */
export const closesWithGameReason =
  "Closes with its game: it runs in the game's Proton prefix, and Proton waits for every program there to end before it starts the game again";
