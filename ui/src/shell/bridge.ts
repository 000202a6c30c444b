// The page's only link to the program. Requests go out to the program's
// message handler "tovrin" (through programChannel.ts) and come back as a JSON
// envelope {"ok":true,"value":…} or {"ok":false,"error":…}; the program pushes
// events and channel messages by calling window.__TOVRIN_IPC__.
//
// The program injects window.__TOVRIN_INTERNALS__ = {invokeKey, label, updates}
// at document start; requests without the right key are dropped unanswered.

import { pageMayRest } from "./keptState";
import { request } from "./programChannel";

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface Internals {
  invokeKey: string;
  label: string;
  /** "system": a build without the updater, whose updates come with the system's packages. */
  updates?: "program" | "system";
}

declare global {
  interface Window {
    __TOVRIN_INTERNALS__?: Internals;
    __TOVRIN_IPC__?: {
      dispatch(handlerId: number, event: unknown): void;
      channel(channelId: number, index: number, message: unknown): void;
      mayRest(): boolean;
    };
  }
}

let nextId = 1;
const eventHandlers = new Map<number, (event: unknown) => void>();
const channels = new Map<number, Channel<unknown>>();

/** Sends a command with its JSON arguments; rejects with the program's error value as it stands. */
export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  // The program gives every page it shows its internals, with the relay to its handlers.
  const internals = window.__TOVRIN_INTERNALS__;
  if (!internals) throw "bridge unavailable";
  const raw = await request(JSON.stringify({ cmd: name, key: internals.invokeKey, args }));
  const envelope: Envelope = typeof raw === "string" ? JSON.parse(raw) : (raw as Envelope);
  if (envelope.ok) return (envelope.value ?? null) as T;
  throw envelope.error;
}

/** A URL of the "asset" scheme that shows a local file, e.g. an icon in the cache. */
export function toAssetUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The system's file-open dialog: the chosen path, or null when cancelled. */
export function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invokeCommand("plugin:dialog|open", { options });
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** Listens to an app-wide event; resolves to the function that stops listening. */
export async function listenEvent<T>(name: string, callback: (event: BridgeEvent<T>) => void): Promise<() => void> {
  const handlerId = nextId++;
  eventHandlers.set(handlerId, callback as (event: unknown) => void);
  const eventId = await invokeCommand<number>("plugin:event|listen", {
    event: name,
    target: { kind: "Any" },
    handler: handlerId,
  });
  return () => {
    eventHandlers.delete(handlerId);
    void invokeCommand("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
  };
}

/** A one-way stream from the program, passed as a command argument; messages arrive in order. */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  private next = 0;
  private pending = new Map<number, T>();

  constructor(onmessage?: (message: T) => void) {
    this.id = nextId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  /** @internal */
  deliver(index: number, message: T): void {
    this.pending.set(index, message);
    while (this.pending.has(this.next)) {
      const m = this.pending.get(this.next) as T;
      this.pending.delete(this.next);
      this.next++;
      this.onmessage(m);
    }
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

/** What the bridge holds right now; tests watch it for anything that piles up. */
export function bridgeHoldings(): { eventHandlers: number; channels: number } {
  return { eventHandlers: eventHandlers.size, channels: channels.size };
}

window.__TOVRIN_IPC__ = {
  dispatch(handlerId, event) {
    eventHandlers.get(handlerId)?.(event);
  },
  channel(channelId, index, message) {
    channels.get(channelId)?.deliver(index, message);
  },
  // Asked before the program ends the page's process while the window is hidden.
  mayRest: pageMayRest,
};

// Window helpers for the title bar.
export const appWindow = {
  label: () => window.__TOVRIN_INTERNALS__?.label ?? "main",
  minimize: () => invokeCommand("plugin:window|minimize", { label: appWindow.label() }),
  hide: () => invokeCommand("plugin:window|hide", { label: appWindow.label() }),
};

/** Whether updates come with the system's packages: the page then never checks for one. */
export function updatesFromSystem(): boolean {
  return window.__TOVRIN_INTERNALS__?.updates === "system";
}

export function appVersion(): Promise<string> {
  return invokeCommand<string>("plugin:app|version");
}

export const DRAG_REGION_ATTRIBUTE = "data-tovrin-drag-region";

/**
 * A left press on an element that itself carries the drag attribute moves the
 * window; a double click there toggles maximised. Presses on children (buttons
 * inside the title bar) are left alone.
 */
export function handleDragMouseDown(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
  event.preventDefault();
  const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  void invokeCommand(command).catch(() => {});
}

/**
 * Links meant for a new window (target "_blank", or a Ctrl/Shift click) open
 * with the system's handler instead of inside the window.
 */
export function handleLinkClick(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const link = target.closest("a");
  if (!link || !link.href) return;
  if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
  event.preventDefault();
  void invokeCommand("plugin:opener|open_url", { url: link.href }).catch(() => {});
}

if (typeof document !== "undefined") {
  document.addEventListener("mousedown", handleDragMouseDown);
  document.addEventListener("click", handleLinkClick);
  const style = document.createElement("style");
  style.textContent = `[${DRAG_REGION_ATTRIBUTE}]{-webkit-user-select:none;user-select:none}`;
  document.head.appendChild(style);
}
