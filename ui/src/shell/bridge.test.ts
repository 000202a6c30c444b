import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installProgramRelay } from "../test/programRelay";

type Posted = { cmd: string; key: string; args: Record<string, unknown> };

const posted: Posted[] = [];
let answer: (message: Posted) => unknown = () => ({ ok: true, value: null });

let uninstall = () => {};
beforeEach(() => {
  posted.length = 0;
  answer = () => ({ ok: true, value: null });
  window.__TOVRIN_INTERNALS__ = { invokeKey: "k".repeat(32), label: "main" };
  uninstall = installProgramRelay({
    tovrin: async (text: string) => {
      const message = JSON.parse(text) as Posted;
      posted.push(message);
      return JSON.stringify(answer(message));
    },
  });
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
});

const bridge = await import("./bridge");

describe("updatesFromSystem", () => {
  it.each([
    ["a build without the updater", "system", true],
    ["a build that updates itself", "program", false],
    ["a program that does not say", undefined, false],
  ] as const)("%s", (_name, updates, expected) => {
    window.__TOVRIN_INTERNALS__ = { invokeKey: "k".repeat(32), label: "main", updates };
    expect(bridge.updatesFromSystem()).toBe(expected);
  });
});

describe("invokeCommand", () => {
  it("sends the key and arguments and unwraps the value", async () => {
    answer = () => ({ ok: true, value: { name: "Tovrin" } });
    await expect(bridge.invokeCommand("get_app_info")).resolves.toEqual({ name: "Tovrin" });
    expect(posted).toEqual([{ cmd: "get_app_info", key: "k".repeat(32), args: {} }]);
  });

  it("rejects with the error text itself", async () => {
    answer = () => ({ ok: false, error: "Command nope not found" });
    await expect(bridge.invokeCommand("nope")).rejects.toBe("Command nope not found");
  });
});

describe("events and channels", () => {
  it("delivers pushes to the listener and unlistens by event id", async () => {
    answer = (m) => ({ ok: true, value: m.cmd === "plugin:event|listen" ? 7 : null });
    const seen: unknown[] = [];
    const stop = await bridge.listenEvent("game-started", (e) => seen.push(e.payload));
    const handler = posted[0].args.handler as number;
    window.__TOVRIN_IPC__!.dispatch(handler, { event: "game-started", id: 7, payload: { game_id: 1 } });
    stop();
    window.__TOVRIN_IPC__!.dispatch(handler, { event: "game-started", id: 7, payload: { game_id: 2 } });
    expect(seen).toEqual([{ game_id: 1 }]);
    expect(posted[1]).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: "game-started", eventId: 7 } });
  });

  it("hands channel messages over in index order", () => {
    const got: unknown[] = [];
    const channel = new bridge.Channel<string>((m) => got.push(m));
    window.__TOVRIN_IPC__!.channel(channel.id, 1, "second");
    window.__TOVRIN_IPC__!.channel(channel.id, 0, "first");
    expect(got).toEqual(["first", "second"]);
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: { __channel__: channel.id } });
  });
});

describe("drag region and links", () => {
  const press = (el: Element, init: MouseEventInit) =>
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init }));

  // What the page sent before a later double click on a drag region: its
  // message goes out after everything the events before it sent, so once it
  // has arrived nothing of theirs is still on its way.
  const postedBeforeALaterPress = async () => {
    const later = document.createElement("div");
    later.setAttribute("data-tovrin-drag-region", "");
    document.body.appendChild(later);
    const before = posted.length;
    press(later, { button: 0, detail: 2 });
    const at = () => posted.findIndex((p, i) => i >= before && p.cmd === "plugin:window|internal_toggle_maximize");
    await vi.waitFor(() => expect(at()).toBeGreaterThanOrEqual(0));
    return posted.slice(0, at());
  };

  it.each([
    [{ button: 0, detail: 1 }, "plugin:window|start_dragging"],
    [{ button: 0, detail: 2 }, "plugin:window|internal_toggle_maximize"],
  ])("a press %o on the region sends %s", async (init, command) => {
    document.body.innerHTML = `<div data-tovrin-drag-region><button>x</button></div>`;
    press(document.querySelector("div")!, init);
    await vi.waitFor(() => expect(posted.map((p) => p.cmd)).toEqual([command]));
  });

  it("ignores presses on children and other buttons", async () => {
    document.body.innerHTML = `<div data-tovrin-drag-region><button>x</button></div>`;
    press(document.querySelector("button")!, { button: 0, detail: 1 });
    press(document.querySelector("div")!, { button: 2, detail: 1 });
    expect(await postedBeforeALaterPress()).toEqual([]);
  });

  it.each([
    [`<a href="https://example.org/x" target="_blank">l</a>`, {}, true],
    [`<a href="https://example.org/x">l</a>`, { ctrlKey: true }, true],
    [`<a href="https://example.org/x">l</a>`, { shiftKey: true }, true],
    [`<a href="https://example.org/x">l</a>`, {}, false],
  ])("link %s with %o opens with the system: %s", async (html, init, external) => {
    document.body.innerHTML = html;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    document.querySelector("a")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(external);
    expect(await postedBeforeALaterPress()).toEqual(
      external ? [{ cmd: "plugin:opener|open_url", key: "k".repeat(32), args: { url: "https://example.org/x" } }] : [],
    );
  });
});

it("makes asset addresses from paths", () => {
  expect(bridge.toAssetUrl("/home/a b/icon.png")).toBe("asset://localhost/%2Fhome%2Fa%20b%2Ficon.png");
});
