// What the page finds again after its document is gone: the program ends the
// page's process while the window stays hidden, and loads the page again when
// a process dies. The page hands its state (the selection, the tab, the
// screen, the look) to the program, which gives the last of it to the next
// document before its scripts run, as window.__TOVRIN_KEPT__.

import { tell } from "./programChannel";

declare global {
  interface Window {
    __TOVRIN_KEPT__?: Record<string, unknown>;
  }
}

// A reload the page asks for itself starts afresh, as it always did; the
// program's own loads (after the process ended) come back where the player was.
function reloadedByThePage(): boolean {
  const entry = globalThis.performance?.getEntriesByType?.("navigation")[0] as PerformanceNavigationTiming | undefined;
  return entry?.type === "reload";
}

// What the last document kept, as it was when this one started; and what this one keeps.
const previous: Readonly<Record<string, unknown>> = reloadedByThePage() ? {} : { ...(window.__TOVRIN_KEPT__ ?? {}) };
const kept: Record<string, unknown> = { ...previous };
let sendQueued = false;

/** The value the last document kept under `key`, when it passes `valid`. */
export function keptValue<T>(key: string, valid: (value: unknown) => value is T): T | undefined {
  const value = previous[key];
  return valid(value) ? value : undefined;
}

/** Keeps `value` (JSON) under `key` for the next document; changes of one turn go out together. */
export function keep(key: string, value: unknown): void {
  if (JSON.stringify(kept[key]) === JSON.stringify(value)) return;
  kept[key] = value;
  if (sendQueued) return;
  sendQueued = true;
  queueMicrotask(() => {
    sendQueued = false;
    tell("tovrinKeep", JSON.stringify(kept));
  });
}

export const isString = (value: unknown): value is string => typeof value === "string";
export const isNumberOrNull = (value: unknown): value is number | null =>
  value === null || (typeof value === "number" && Number.isFinite(value));
export function isOneOf<T extends string>(choices: readonly T[]) {
  return (value: unknown): value is T => typeof value === "string" && (choices as readonly string[]).includes(value);
}

const awakeHolds = new Set<symbol>();

/**
 * Keeps the page's process alive while held (input that would be lost, a
 * check that has not answered); the returned function lets go.
 */
export function holdPageAwake(): () => void {
  const hold = Symbol("awake");
  awakeHolds.add(hold);
  return () => {
    awakeHolds.delete(hold);
  };
}

/** Whether the program may end the page's process now: nothing holds it and no dialog is open. */
export function pageMayRest(): boolean {
  const dialog = document.querySelector('[role="dialog"], [role="alertdialog"], [aria-modal="true"]');
  return awakeHolds.size === 0 && dialog === null;
}
