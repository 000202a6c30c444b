// Wine prefixes for the setup wizard's scans: C: only, with no Z:, so no
// scan walks the whole disk.
import { mkdirSync, mkdtempSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { workDir } from "./harness.mjs";

/** One preset game and two preset companions, as their files lie under a prefix. */
export const PRESET_FILES = [
  "drive_c/Program Files (x86)/iRacing/iRacingSim64DX11.exe",
  "drive_c/Program Files/SimHub/SimHubWPF.exe",
  "drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe",
];

/** A prefix at `dir` holding `files` (paths under it, as text files); answers its real path. */
export function winePrefix(dir, files = []) {
  for (const f of files) {
    mkdirSync(dirname(join(dir, f)), { recursive: true });
    writeFileSync(join(dir, f), "not a real program\n");
  }
  mkdirSync(join(dir, "drive_c/users/steamuser"), { recursive: true });
  mkdirSync(join(dir, "dosdevices"), { recursive: true });
  symlinkSync("../drive_c", join(dir, "dosdevices", "c:"));
  return realpathSync(dir);
}

/**
 * The environment of a first start whose scans find nothing: a fresh data
 * folder and home, and a prefix with an empty C:.
 */
export function emptySetup() {
  const base = mkdtempSync(join(workDir, "empty-"));
  mkdirSync(join(base, "home"));
  return { XDG_DATA_HOME: join(base, "data"), WINEPREFIX: winePrefix(join(base, "prefix")), HOME: join(base, "home") };
}
