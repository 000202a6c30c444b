// A recording stand-in for src/shell/bridge.ts in page unit tests.
//
//   vi.mock("../shell/bridge", () => import("../test/fakeBridge"));
//   import { fakeBridge } from "../test/fakeBridge";
//
//   beforeEach(() => fakeBridge.reset());
//   fakeBridge.on("get_games", () => [game]);          // answer (may return a promise)
//   fakeBridge.fail("get_games", "poisoned lock: …");  // reject with that value
//   const d = fakeBridge.defer("get_status");          // answer later: d.resolve(v), d.reject(e), d.resolveAll(v)
//   fakeBridge.calls                                    // [{ name, args }] in call order
//   fakeBridge.emit("game-started", { game_id: 1 });   // deliver an event to its listeners
//   fakeBridge.updatesFrom("system");                   // a build whose updates come with the system
//
// Commands without a handler reject with "Command {name} not found", as the
// program does. Event listening goes through "plugin:event|listen" like the
// real bridge, so a test can make a subscription fail or hang.
import type { BridgeEvent, OpenDialogOptions } from "../shell/bridge";
import { programVersion } from "./fixtures";

export type { BridgeEvent, DialogFilter, OpenDialogOptions } from "../shell/bridge";

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface Deferred<T = unknown> {
  /** Resolves the oldest call still waiting (or the next one made). */
  resolve(value: T): void;
  reject(error: unknown): void;
  /** Resolves every call waiting now. */
  resolveAll(value: T): void;
  /** Calls made to the command since defer() and not yet answered. */
  readonly pending: number;
}

let handlers = new Map<string, Handler>();
let listeners = new Map<number, { event: string; eventId: number; callback: (e: BridgeEvent<unknown>) => void }>();
let nextId = 1;
let updates: "program" | "system" = "program";

function defaults() {
  handlers = new Map<string, Handler>([
    ["plugin:event|listen", () => nextId++],
    ["plugin:event|unlisten", () => null],
    ["plugin:app|version", () => programVersion],
    ["plugin:window|minimize", () => null],
    ["plugin:window|hide", () => null],
    ["plugin:dialog|open", () => null],
  ]);
  listeners = new Map();
  updates = "program";
  fakeBridge.calls.length = 0;
}

export const fakeBridge = {
  calls: [] as RecordedCall[],

  /** Back to the defaults: no calls, no listeners, only the shell's own commands answered. */
  reset(): void {
    defaults();
  },

  on(name: string, handler: Handler | unknown): void {
    handlers.set(name, typeof handler === "function" ? (handler as Handler) : () => handler);
  },

  fail(name: string, error: unknown): void {
    handlers.set(name, () => Promise.reject(error));
  },

  defer<T = unknown>(name: string): Deferred<T> {
    const waiting: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
    const early: ({ ok: true; value: T } | { ok: false; error: unknown })[] = [];
    handlers.set(
      name,
      () =>
        new Promise((resolve, reject) => {
          const answer = early.shift();
          if (!answer) waiting.push({ resolve, reject });
          else if (answer.ok) resolve(answer.value);
          else reject(answer.error);
        }),
    );
    return {
      resolve(value: T) {
        const w = waiting.shift();
        if (w) w.resolve(value);
        else early.push({ ok: true, value });
      },
      resolveAll(value: T) {
        for (const w of waiting.splice(0)) w.resolve(value);
      },
      reject(error: unknown) {
        const w = waiting.shift();
        if (w) w.reject(error);
        else early.push({ ok: false, error });
      },
      get pending() {
        return waiting.length;
      },
    };
  },

  /** Calls of one command, their arguments in order. */
  callsOf(name: string): Record<string, unknown>[] {
    return fakeBridge.calls.filter((c) => c.name === name).map((c) => c.args);
  },

  /** Delivers an event to every live listener of that name; answers how many got it. */
  emit(event: string, payload: unknown = null): number {
    let delivered = 0;
    for (const l of [...listeners.values()]) {
      if (l.event !== event) continue;
      l.callback({ event, id: l.eventId, payload });
      delivered++;
    }
    return delivered;
  },

  /** Where the program says updates come from (until the next reset). */
  updatesFrom(source: "program" | "system"): void {
    updates = source;
  },

  /** Names of the events listened to right now, one entry per subscription. */
  listening(): string[] {
    return [...listeners.values()].map((l) => l.event);
  },
};

defaults();

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  // The real bridge sends JSON: record what the program would receive.
  const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
  fakeBridge.calls.push({ name, args: sent });
  const handler = handlers.get(name);
  if (!handler) throw `Command ${name} not found`;
  return (await handler(sent)) as T;
}

export function toAssetUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

export function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invokeCommand("plugin:dialog|open", { options });
}

export async function listenEvent<T>(name: string, callback: (event: BridgeEvent<T>) => void): Promise<() => void> {
  const handlerId = nextId++;
  const eventId = await invokeCommand<number>("plugin:event|listen", {
    event: name,
    target: { kind: "Any" },
    handler: handlerId,
  });
  listeners.set(handlerId, { event: name, eventId, callback: callback as (e: BridgeEvent<unknown>) => void });
  return () => {
    listeners.delete(handlerId);
    void invokeCommand("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
  };
}

export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor(onmessage?: (message: T) => void) {
    this.id = nextId++;
    if (onmessage) this.onmessage = onmessage;
  }
  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

export const appWindow = {
  label: () => "main",
  minimize: () => invokeCommand("plugin:window|minimize", { label: "main" }),
  hide: () => invokeCommand("plugin:window|hide", { label: "main" }),
};

export function updatesFromSystem(): boolean {
  return updates === "system";
}

export function appVersion(): Promise<string> {
  return invokeCommand<string>("plugin:app|version");
}
