// A build step of the page: writes the notices of every package whose code,
// style rules or fonts end up in the built page, read from what the bundle
// really holds, so the list follows the dependencies by itself.
//
// What counts: the script's modules that render code, the emitted files
// (fonts) by the file they came from, and the style sheets the CSS pipeline
// read (Tailwind's own rules among them). Each is traced to the package.json
// above it in node_modules; the package's name, version, licence and licence
// text are written to one text file beside the page. A bundled file that no
// package claims, or a package without a licence text, stops the build: a
// person has to decide what to write for it.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, isAbsolute, join, resolve, sep } from "node:path";

const LICENCE_FILE = /^(licen[cs]e|copying|ofl)([-.](md|txt|mit))?$/i;

/** The package a file belongs to: the nearest package.json with a name, below node_modules. */
function owningPackage(file, cache) {
  if (!file.split(sep).includes("node_modules")) return null;
  for (let dir = dirname(file); dir !== dirname(dir); dir = dirname(dir)) {
    if (cache.has(dir)) return cache.get(dir);
    const manifest = join(dir, "package.json");
    if (existsSync(manifest)) {
      const json = JSON.parse(readFileSync(manifest, "utf8"));
      if (json.name && json.version) {
        cache.set(dir, { dir, json });
        return cache.get(dir);
      }
    }
    if (dir.endsWith(`${sep}node_modules`)) break;
  }
  return undefined;
}

function licenceOf(json) {
  if (typeof json.license === "string") return json.license;
  if (json.license && json.license.type) return json.license.type;
  if (Array.isArray(json.licenses)) return json.licenses.map((l) => l.type ?? l).join(" OR ");
  return undefined;
}

function licenceText(dir) {
  const names = readdirSync(dir).filter((n) => LICENCE_FILE.test(n)).sort();
  if (!names.length) return undefined;
  return names.map((n) => readFileSync(join(dir, n), "utf8").replace(/\r\n?/g, "\n").trimEnd()).join("\n\n");
}

/**
 * @param {{ fileName?: string }} [options] the notices' file name inside the page's output folder
 * @returns {import("vite").Plugin}
 */
export function thirdPartyNotices({ fileName = "third-party-notices.txt" } = {}) {
  let root = process.cwd();
  return {
    name: "tovrin-third-party-notices",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const files = new Set();
      const unclaimed = [];
      // Vite's own helpers come in as virtual modules of the bundler.
      const viteFile = join(root, "node_modules", "vite", "package.json");
      const take = (id) => {
        const path = id.split("?")[0];
        if (path.startsWith("\0")) {
          if (/^\0(vite\/|commonjsHelpers)/.test(path)) files.add(viteFile);
          else unclaimed.push(id);
        } else {
          files.add(isAbsolute(path) ? path : resolve(root, path));
        }
      };
      for (const item of Object.values(bundle)) {
        if (item.type === "chunk") {
          for (const [id, module] of Object.entries(item.modules)) if (module.renderedLength > 0) take(id);
        } else {
          for (const original of item.originalFileNames ?? []) take(original);
        }
      }
      // Style sheets read by the CSS pipeline (imports resolved inside it).
      for (const id of this.getWatchFiles()) if (/\.css$/.test(id.split("?")[0])) take(id);

      const cache = new Map();
      const packages = new Map();
      for (const file of files) {
        const owner = owningPackage(file, cache);
        if (owner === undefined) unclaimed.push(file);
        else if (owner) packages.set(`${owner.json.name}@${owner.json.version}`, owner);
      }
      if (unclaimed.length) this.error(`no package claims these bundled files: ${unclaimed.join(", ")}`);

      const rule = "-".repeat(79);
      const sections = [...packages.values()]
        .sort((a, b) => (a.json.name < b.json.name ? -1 : a.json.name > b.json.name ? 1 : 0))
        .map(({ dir, json }) => {
          const licence = licenceOf(json);
          const text = licenceText(dir);
          if (!licence || !text) this.error(`${json.name} ${json.version} names no licence or ships no licence text`);
          return `${rule}\n${json.name} ${json.version}\nLicense: ${licence}\n\n${text}\n`;
        });
      const header =
        "Third-party software in Tovrin\n\n" +
        "The page that Tovrin shows in its window is compiled into the program.\n" +
        "It holds code, style rules and fonts of the packages below, each under\n" +
        "its own licence, whose text follows its name.\n";
      this.emitFile({ type: "asset", fileName, source: `${header}\n${sections.join("\n")}` });
    },
  };
}
