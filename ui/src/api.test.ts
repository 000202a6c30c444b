// The page's road to the program against the program itself: every method
// sends a command the program's table has, with that command's argument keys
// (test/record-keys.json, kept equal to the table by a test of the program).
vi.mock("./shell/bridge", () => import("./test/fakeBridge"));
import { api, errorText } from "./api";
import { fakeBridge } from "./test/fakeBridge";
import programKeys from "./test/record-keys.json";

beforeEach(() => fakeBridge.reset());

/** The program's commands, each with its argument keys in decoding order (written by a test of the program). */
const table = programKeys.commands as Record<string, { keys: string[] }>;

type Method = (...args: unknown[]) => Promise<unknown>;

/** Every method that sends one of the program's commands; browseExe opens the system's dialog instead. */
const methods = Object.entries(api).filter(([name]) => name !== "browseExe") as [string, Method][];

/** The one call a method makes when each of its arguments is a value of its own, and what it answers. */
async function callOf(method: Method) {
  fakeBridge.reset();
  for (const command of Object.keys(table)) fakeBridge.on(command, `the answer of ${command}`);
  const args = Array.from({ length: method.length }, (_, i) => ({ argument: i }));
  const answer = await method(...args).catch((error: unknown) => error);
  return { args, answer, calls: [...fakeBridge.calls] };
}

test.each(methods)("%s sends a command of the program, each argument under its key in order", async (_name, method) => {
  const { args, answer, calls } = await callOf(method);
  expect(calls).toHaveLength(1);
  const [{ name, args: sent }] = calls;
  expect(Object.keys(table)).toContain(name);
  expect(Object.keys(sent)).toEqual(table[name].keys);
  expect(Object.values(sent)).toEqual(args);
  expect(answer).toBe(`the answer of ${name}`);
});

test("no two methods send the same command", async () => {
  const names: string[] = [];
  for (const [, method] of methods) names.push((await callOf(method)).calls[0].name);
  expect(new Set(names).size).toBe(names.length);
});

test("null arguments are sent as null", async () => {
  fakeBridge.on("get_weekly_chart", []);
  await api.getWeeklyChart(null);
  expect(fakeBridge.calls).toEqual([{ name: "get_weekly_chart", args: { gameId: null } }]);
});

test("unset optional fields are left out, null fields are sent as null", async () => {
  fakeBridge.on("add_game", null);
  await api.addGame({ name: "G", exe_name: "g.exe", exe_path: null, icon: undefined });
  expect(fakeBridge.calls[0].args).toEqual({ game: { name: "G", exe_name: "g.exe", exe_path: null } });
});

test("a rejection reaches the caller as the command's text, unwrapped", async () => {
  fakeBridge.fail("get_games", "poisoned lock: another task failed inside");
  await expect(api.getGames()).rejects.toBe("poisoned lock: another task failed inside");
});

test.each([
  ["cancelled", null, null],
  ["a chosen file", "/games/sim.exe", "/games/sim.exe"],
])("browseExe %s", async (_case, answer, expected) => {
  fakeBridge.on("plugin:dialog|open", answer);
  await expect(api.browseExe()).resolves.toBe(expected);
  expect(fakeBridge.calls).toEqual([
    { name: "plugin:dialog|open", args: { options: { multiple: false, filters: [{ name: "Executables", extensions: ["exe"] }] } } },
  ]);
});

test.each([
  ["a text", "Updated game not found", "Updated game not found"],
  ["an error", new Error("boom"), "boom"],
])("errorText of %s", (_case, value, text) => {
  expect(errorText(value)).toBe(text);
});
