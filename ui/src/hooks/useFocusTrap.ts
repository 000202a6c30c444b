import type { RefObject } from "preact";
import { useEffect } from "preact/hooks";

/** The controls Tab stops at inside `box`, in document order (the page has no links or selects). */
function tabStops(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>("button,input,[tabindex]")].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled,
  );
}

/**
 * A modal's keyboard focus: while `active`, focus moves into `box` (which
 * should take focus itself, tabindex -1), onto its control marked
 * `data-initial-focus` when it has one, and Tab and Shift+Tab cycle through its
 * controls without leaving it; when it ends, focus returns to the element that
 * held it before, the control that opened the modal.
 */
export function useFocusTrap(box: RefObject<HTMLElement | null>, active: boolean) {
  useEffect(() => {
    const root = box.current;
    if (!active || !root) return;
    const opener = document.activeElement as HTMLElement | null;
    const onKey = (e: KeyboardEvent) => {
      // GTK's Shift+Tab (ISO_Left_Tab) may reach the page with no key name, only its code.
      if (e.key !== "Tab" && e.code !== "Tab") return;
      const stops = tabStops(root);
      const at = document.activeElement;
      const inside = at !== root && root.contains(at);
      const edge = e.shiftKey ? stops[0] : stops[stops.length - 1];
      if (inside && at !== edge) return;
      e.preventDefault();
      (e.shiftKey ? stops[stops.length - 1] : stops[0])?.focus();
    };
    document.addEventListener("keydown", onKey);
    (root.querySelector<HTMLElement>("[data-initial-focus]") ?? root).focus();
    return () => {
      document.removeEventListener("keydown", onKey);
      opener?.focus();
    };
  }, [active]);
}
