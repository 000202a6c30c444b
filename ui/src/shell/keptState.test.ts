// What the page keeps for its next document, against a stand-in of the
// program's "tovrinKeep" message handler.
import { endDocument, startDocument } from "../test/keptDocument";

async function freshModule(previous?: Record<string, unknown>) {
  const { module: kept, sent } = await startDocument(previous, () => import("./keptState"));
  return { kept, sent };
}

afterEach(() => {
  endDocument();
  document.body.innerHTML = "";
});

test("values of the last document come back when they are valid; a fresh page has none", async () => {
  const { kept } = await freshModule({ tab: "sessions", view: "nonsense", selectedGameId: 7 });
  expect(kept.keptValue("tab", kept.isOneOf(["companions", "sessions"]))).toBe("sessions");
  expect(kept.keptValue("view", kept.isOneOf(["main", "app-settings"]))).toBeUndefined();
  expect(kept.keptValue("selectedGameId", kept.isNumberOrNull)).toBe(7);
  expect(kept.keptValue("selectedGameId", kept.isString)).toBeUndefined();
  const fresh = await freshModule(undefined);
  expect(fresh.kept.keptValue("tab", fresh.kept.isString)).toBeUndefined();
});

test("changes of one turn go to the program together, with what the last document kept", async () => {
  const { kept, sent } = await freshModule({ tab: "sessions" });
  kept.keep("view", "app-settings");
  kept.keep("appearance", { theme: "light" });
  kept.keep("view", "app-settings");
  expect(sent).toEqual([]);
  await Promise.resolve();
  expect(sent.map((m) => JSON.parse(m))).toEqual([
    { tab: "sessions", view: "app-settings", appearance: { theme: "light" } },
  ]);
  kept.keep("appearance", { theme: "light" });
  await Promise.resolve();
  expect(sent).toHaveLength(1);
  // The last document's value stays what this one started from.
  kept.keep("tab", "companions");
  expect(kept.keptValue("tab", kept.isString)).toBe("sessions");
});

test("the page may rest unless something holds it or a dialog is open", async () => {
  const { kept } = await freshModule();
  expect(kept.pageMayRest()).toBe(true);
  const release = kept.holdPageAwake();
  const other = kept.holdPageAwake();
  expect(kept.pageMayRest()).toBe(false);
  release();
  release();
  expect(kept.pageMayRest()).toBe(false);
  other();
  expect(kept.pageMayRest()).toBe(true);
  document.body.innerHTML = '<div role="dialog">Add companion</div>';
  expect(kept.pageMayRest()).toBe(false);
});
