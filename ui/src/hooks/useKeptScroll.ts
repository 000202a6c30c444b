// Where a scrolling area was scrolled to, kept with the rest of what the page
// hands the program (shell/keptState.ts), so that a page that comes back after
// its rest shows the same part of a long list.
import { useEffect, useRef } from "preact/hooks";
import { keep, keptValue } from "../shell/keptState";

/** An area's position: what it showed (a game and its tab, a step) and how far down. */
interface KeptScroll {
  at: string;
  top: number;
}

const isKeptScrolls = (value: unknown): value is Record<string, KeptScroll> =>
  typeof value === "object" &&
  value !== null &&
  Object.values(value).every(
    (v) => typeof v === "object" && v !== null && typeof v.at === "string" && typeof v.top === "number" && v.top >= 0,
  );

// What the last document kept, per area; and what this one keeps.
const last = keptValue("scroll", isKeptScrolls) ?? {};
const kept: Record<string, KeptScroll> = { ...last };
// Areas already put back: a later showing of the same thing in this document starts at its top.
const putBack = new Set<string>();

// A scroll ends in many events; the position is kept once they pause.
const keepAfterMs = 150;
// The content it scrolls comes after its data: this long at most, it is put back as it grows.
const putBackWithinMs = 10000;

function keepPosition(area: string, at: string, top: number) {
  kept[area] = { at, top: Math.round(top) };
  keep("scroll", { ...kept });
}

/**
 * The ref of a scrolling area named `area` while it shows `at`. It scrolls
 * back to where the last document left it, once, when it shows the same;
 * its position is kept as the player scrolls.
 */
export function useKeptScroll<T extends HTMLElement>(area: string, at: string) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const earlier = last[area];
    let target = !putBack.has(area) && earlier?.at === at && earlier.top > 0 ? earlier.top : null;
    putBack.add(area);
    const giveUpAt = Date.now() + putBackWithinMs;
    const putBackNow = () => {
      if (target === null) return;
      if (Date.now() > giveUpAt) {
        target = null;
        return;
      }
      element.scrollTop = target;
      if (Math.abs(element.scrollTop - target) < 1) target = null;
    };
    // The player's own scrolling ends the putting back.
    const playerScrolls = () => (target = null);
    const inputs = ["wheel", "pointerdown", "keydown", "touchstart"] as const;
    for (const name of inputs) element.addEventListener(name, playerScrolls, { passive: true });

    const grows = typeof ResizeObserver === "function" ? new ResizeObserver(putBackNow) : null;
    const watchChildren = () => {
      grows?.disconnect();
      for (const child of element.children) grows?.observe(child);
      putBackNow();
    };
    const children = typeof MutationObserver === "function" ? new MutationObserver(watchChildren) : null;
    children?.observe(element, { childList: true });
    watchChildren();

    let timer: ReturnType<typeof setTimeout> | undefined;
    const onScroll = () => {
      clearTimeout(timer);
      // While it is being put back, the place it goes to is the one to keep.
      timer = setTimeout(() => keepPosition(area, at, target ?? element.scrollTop), keepAfterMs);
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    if (target === null) keepPosition(area, at, element.scrollTop);
    return () => {
      clearTimeout(timer);
      grows?.disconnect();
      children?.disconnect();
      element.removeEventListener("scroll", onScroll);
      for (const name of inputs) element.removeEventListener(name, playerScrolls);
    };
  }, [area, at]);
  return ref;
}
