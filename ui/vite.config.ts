import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";
import { licenceComments } from "./tools/licence-comments.mjs";
import { thirdPartyNotices } from "./tools/third-party-notices.mjs";

// Fonts land in dist/fonts under their family and weight; the script and the
// style sheet in dist/assets with a content hash.
const fontNames: Record<string, string> = {
  "inter-latin-400-normal.woff2": "Inter-400.woff2",
  "inter-latin-500-normal.woff2": "Inter-500.woff2",
  "inter-latin-600-normal.woff2": "Inter-600.woff2",
  "inter-latin-700-normal.woff2": "Inter-700.woff2",
  "commit-mono-latin-400-normal.woff2": "CommitMono-400.woff2",
  "commit-mono-latin-700-normal.woff2": "CommitMono-700.woff2",
};

function assetFileName(asset: { names?: string[]; name?: string }): string {
  const name = asset.names?.[0] ?? asset.name ?? "";
  if (fontNames[name]) return `fonts/${fontNames[name]}`;
  if (name.endsWith(".css")) return "assets/index-[hash][extname]";
  return "assets/[name]-[hash][extname]";
}

// One script, one style sheet and the fonts: the program compiles dist/ in,
// all but the notices of the bundled packages, which are installed beside it.
export default defineConfig({
  plugins: [tailwindcss(), licenceComments(), thirdPartyNotices({ fileName: "third-party-notices.txt" })],
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  resolve: {
    alias: {
      react: "preact/compat",
      "react-dom": "preact/compat",
      "react/jsx-runtime": "preact/jsx-runtime",
    },
    // The client defaults, named so tests resolve the same ES builds: a
    // package's CommonJS main would require the real "react" past the alias.
    mainFields: ["browser", "module", "jsnext:main", "jsnext"],
  },
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // Readable, not minified, as a distribution wants what it ships: names
    // kept, one statement a line, the packages' licence comments kept. (The
    // program compresses the page with brotli, so this costs little; terser
    // only lays the code out, packages that publish minified code included.)
    minify: "terser",
    terserOptions: { compress: false, mangle: false, format: { beautify: true, comments: "some" } },
    cssMinify: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: assetFileName,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    // Components are unmounted inside act after every test (src/test/setup.ts).
    env: { PTL_SKIP_AUTO_CLEANUP: "true" },
    setupFiles: ["src/test/setup.ts"],
    // A ceiling, not a measure: on a loaded two-core machine the first test of
    // a file, which also pays for its imports, has taken more than the default
    // 5 s, and a test that times out leaves its act() open for the next ones.
    testTimeout: 30000,
    // Libraries that import "react" go through the bundler so the preact/compat alias applies.
    server: { deps: { inline: ["zustand", /@dnd-kit/] } },
  },
});
