// Requests that reach the bridge from the page, built to hurt: nesting far past
// what any value needs must get an answer, never end the program.
import { POST_TO_PROGRAM, assert, run, startProgram, test } from "./lib/harness.mjs";

// Posts a request whose arguments nest `depth` arrays deep under `key`, written
// as text (the page's own JSON writer would overflow its stack on such a value).
const DEEP_SCRIPT = `
  const [cmd, argKey, depth, done] = arguments;
  ${POST_TO_PROGRAM}
  const key = window.__TOVRIN_INTERNALS__.invokeKey;
  const deep = "[".repeat(depth) + "]".repeat(depth);
  const args = argKey === null ? deep : "{" + JSON.stringify(argKey) + ":" + deep + "}";
  const message = '{"cmd":' + JSON.stringify(cmd) + ',"key":' + JSON.stringify(key) + ',"args":' + args + "}";
  const timer = setTimeout(() => done({ noAnswer: true }), 30000);
  postToProgram(message).then(
    (raw) => { clearTimeout(timer); done({ raw }); },
    (e) => { clearTimeout(timer); done({ transport: String(e) }); });
`;

async function sendDeep(app, cmd, argKey, depth) {
  const answer = await app.driver.executeAsyncScript(DEEP_SCRIPT, cmd, argKey, depth);
  assert.ok(answer.raw, `an answer to ${cmd} at depth ${depth}: ${JSON.stringify(answer)}`);
  return JSON.parse(answer.raw);
}

test("a request nested a million levels deep is answered and the program keeps serving", async () => {
  const app = await startProgram();
  const raw = (key, cmd) =>
    `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} expected a value for key ${key} but the IPC call used a bytes payload`;

  assert.deepEqual(await sendDeep(app, "delete_game", "id", 1000000), { ok: false, error: raw("id", "delete_game") },
    "an argument past the limit is a raw payload");
  assert.deepEqual(await sendDeep(app, "add_game", "game", 1000000), { ok: false, error: raw("game", "add_game") },
    "a record argument too");
  assert.deepEqual(await sendDeep(app, "get_games", null, 1000000), { ok: true, value: [] },
    "a command without arguments ignores its payload");
  assert.deepEqual(await sendDeep(app, "plugin:app|version", null, 1000000),
    { ok: false, error: "invalid args for command `plugin:app|version`: arguments nest deeper than 127 levels" },
    "a plugin command");
  // Within the limit the value is read: "args" is one level inside the message.
  assert.deepEqual(await sendDeep(app, "delete_game", "id", 125),
    { ok: false, error: "invalid args `id` for command `delete_game`: invalid type: sequence, expected i64" },
    "at the limit");

  // Still serving, with the same process.
  const info = await app.invoke("get_app_info");
  assert.equal(info.name, "Tovrin", "get_app_info after the deep requests");
  const added = await app.invoke("add_game", { game: { name: "After", exe_name: "after.exe" } });
  assert.deepEqual((await app.invoke("get_games")).map((g) => g.id), [added.id], "the data commands still work");
  assert.equal(await app.script("return 1 + 1"), 2, "the page still runs");
});

await run();
