// A build step of the page: writes the notices of every package whose code,
// style rules or fonts end up in the built page, read from what the bundle
// really holds, so the list follows the dependencies by itself.
//
// What counts: the script's modules that render code, the emitted files
// (fonts) by the file they came from, and the style sheets the CSS pipeline
// read (Tailwind's own rules among them). Each is traced to the package.json
// above it in node_modules; the package's name, version, licence and licence
// text are written to one text file beside the page, after a list of the
// page's built files and the packages in each. A font package's copyright
// lines are those its fonts carry. A bundled file that no package claims, or
// a package without a licence text, stops the build: a person has to decide
// what to write for it.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, isAbsolute, join, resolve, sep } from "node:path";
import { fontCopyright } from "./font-copyright.mjs";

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
 * The licence text of a package whose fonts are bundled: the copyright lines
 * the fonts carry, then the text without the copyright lines it opens with
 * (which may name other fonts, or be garbled).
 */
function fontLicenceText(text, fonts) {
  const copyrights = [];
  for (const font of fonts) {
    const line = fontCopyright(font);
    if (!line) return undefined;
    if (!copyrights.includes(line)) copyrights.push(line);
  }
  const body = text.replace(/^(?:[ \t]*copyright\b[^\n]*\n)+\n*/i, "");
  return `${copyrights.join("\n")}\n\n${body}`;
}

const FONT_FILE = /\.woff2$/i;
const byName = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * @param {{ fileName?: string }} [options] the notices' file name inside the page's output folder
 * @returns {import("vite").Plugin}
 */
export function thirdPartyNotices({ fileName = "third-party-notices.txt" } = {}) {
  let root = process.cwd();
  return {
    name: "tovrin-third-party-notices",
    apply: "build",
    // After the style sheet is written into the bundle.
    enforce: "post",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      // Built file -> the source files in it.
      const contents = new Map();
      const unclaimed = [];
      // Vite's own helpers come in as virtual modules of the bundler.
      const viteFile = join(root, "node_modules", "vite", "package.json");
      const take = (builtFile, id) => {
        const path = id.split("?")[0];
        if (!contents.has(builtFile)) contents.set(builtFile, new Set());
        const files = contents.get(builtFile);
        if (path.startsWith("\0")) {
          if (/^\0(vite\/|commonjsHelpers)/.test(path)) files.add(viteFile);
          else unclaimed.push(id);
        } else {
          files.add(isAbsolute(path) ? path : resolve(root, path));
        }
      };
      let styleSheet = "the style sheet";
      for (const item of Object.values(bundle)) {
        if (item.type === "chunk") {
          for (const [id, module] of Object.entries(item.modules)) if (module.renderedLength > 0) take(item.fileName, id);
        } else {
          if (item.fileName.endsWith(".css")) styleSheet = item.fileName;
          for (const original of item.originalFileNames ?? []) take(item.fileName, original);
        }
      }
      // Style sheets read by the CSS pipeline (imports resolved inside it):
      // the page has one style sheet.
      for (const id of this.getWatchFiles()) if (/\.css$/.test(id.split("?")[0])) take(styleSheet, id);

      const cache = new Map();
      const packages = new Map();
      const builtFiles = [];
      for (const [builtFile, files] of [...contents].sort(([a], [b]) => byName(a, b))) {
        const held = new Set();
        for (const file of files) {
          const owner = owningPackage(file, cache);
          if (owner === undefined) unclaimed.push(file);
          if (!owner) continue;
          const key = `${owner.json.name} ${owner.json.version}`;
          if (!packages.has(key)) packages.set(key, { ...owner, fonts: new Set() });
          if (FONT_FILE.test(file)) packages.get(key).fonts.add(file);
          held.add(key);
        }
        if (held.size) builtFiles.push(`  ${builtFile}: ${[...held].sort(byName).join(", ")}\n`);
      }
      if (unclaimed.length) this.error(`no package claims these bundled files: ${unclaimed.join(", ")}`);

      const rule = "-".repeat(79);
      const sections = [...packages.values()]
        .sort((a, b) => byName(a.json.name, b.json.name))
        .map(({ dir, json, fonts }) => {
          const licence = licenceOf(json);
          let text = licenceText(dir);
          if (text && fonts.size) text = fontLicenceText(text, [...fonts].sort(byName));
          if (!licence || !text) this.error(`${json.name} ${json.version} names no licence or ships no licence text`);
          return `${rule}\n${json.name} ${json.version}\nLicense: ${licence}\n\n${text}\n`;
        });
      const header =
        "Third-party software in Tovrin\n\n" +
        "The page that Tovrin shows in its window is compiled into the program.\n" +
        "It holds code, style rules and fonts of the packages below, each under\n" +
        "its own licence, whose text follows its name. Tovrin's source tarball\n" +
        "holds each of them as the npm registry published it, under\n" +
        "ui/vendor-sources/ with the file name `npm pack` gives it (@dnd-kit/core\n" +
        "6.3.1 is dnd-kit-core-6.3.1.tgz).\n\n" +
        "The page's files and the packages in each (the script holds Tovrin's\n" +
        "own code from ui/src as well):\n";
      this.emitFile({ type: "asset", fileName, source: `${header}${builtFiles.join("")}\n${sections.join("\n")}` });
    },
  };
}
