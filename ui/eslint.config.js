// The page's lint: the recommended JavaScript and TypeScript rules, the rules
// of hooks, and the boundaries that keep views apart. A view may use its own
// folder's files and the shared code (components/, lib/, hooks/, stores/, …);
// what two views share lives there, never in one view imported by the other.
// Import cycles are errors wherever they are.
import { readdirSync } from "node:fs";
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// Every folder of src/views is a view, so a new one is closed to the others from the start.
const views = readdirSync(new URL("./src/views", import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

/** One zone per view: from inside it, the other views' folders are closed. */
const viewBoundaries = views.map((view) => ({
  target: `./src/views/${view}`,
  from: "./src/views",
  except: [`./${view}`],
  message: "A view does not reach into another view: move what both need to components/ or lib/.",
}));

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "./tsconfig.json" })],
    },
    rules: {
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": ["error", { zones: viewBoundaries }],
      "import-x/no-self-import": "error",
      "react-hooks/rules-of-hooks": "error",
      // A leading underscore names what is there on purpose unused: a skipped
      // parameter, or the part a rest pattern leaves out.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    // The build's own plugins and this file run on Node.js.
    files: ["tools/**/*.mjs", "eslint.config.js"],
    languageOptions: { globals: globals.node },
  },
  {
    // A test may put two views side by side to check how they live together.
    files: ["src/**/*.test.{ts,tsx}"],
    rules: { "import-x/no-restricted-paths": "off" },
  },
);
