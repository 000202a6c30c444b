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

/**
 * A native Steam install below `home` (~/.steam/steam) whose library list
 * names a second library at `second`: Automobilista 2 in the first, ACC in
 * the second at the depth Steam installs it, each with its manifest and its
 * Proton prefix holding Crew Chief. Answers the programs' real paths.
 */
export function steamInstall(home, second) {
  const root = join(home, ".steam", "steam");
  const file = (path, text = "not a real program\n") => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
    return realpathSync(path);
  };
  const escaped = (path) => path.replace(/[\\"]/g, "\\$&");
  file(
    join(root, "steamapps", "libraryfolders.vdf"),
    `"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"${escaped(root)}"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"${escaped(second)}"\n\t}\n}\n`,
  );
  const game = (library, appid, name, program) => {
    file(
      join(library, "steamapps", `appmanifest_${appid}.acf`),
      `"AppState"\n{\n\t"appid"\t\t"${appid}"\n\t"name"\t\t"${name}"\n\t"installdir"\t\t"${name}"\n}\n`,
    );
    const crewChief = join(library, "steamapps", "compatdata", appid, "pfx", "drive_c", "Program Files (x86)",
      "Britton IT Ltd", "CrewChiefV4", "CrewChiefV4.exe");
    mkdirSync(join(library, "steamapps", "compatdata", appid, "pfx", "drive_c", "users", "steamuser"), { recursive: true });
    return [file(join(library, "steamapps", "common", name, program)), file(crewChief)];
  };
  const [ams2, crewChiefAms2] = game(root, "1066890", "Automobilista 2", "AMS2AVX.exe");
  const [acc, crewChiefAcc] = game(second, "805550", "Assetto Corsa Competizione",
    join("AC2", "Binaries", "Win64", "AC2-Win64-Shipping.exe"));
  return { ams2, acc, crewChiefAms2, crewChiefAcc };
}
