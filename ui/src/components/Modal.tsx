import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useEffect, useRef } from "preact/hooks";
import { useFocusTrap } from "../hooks/useFocusTrap";
import { joinClasses } from "../lib/classes";

export interface ModalProps {
  /** The modal shows while this is true. */
  open: boolean;
  /** A click on the dimmed window beside the box. */
  onDismiss: () => void;
  /**
   * Escape, wherever the focus is; the key then reaches nothing beneath. Left
   * out, Escape does nothing special.
   */
  onEscape?: () => void;
  /**
   * Drawn on the body rather than in place: a fixed box inside an element
   * with a transform (an editor panel's entrance) would be held by it.
   */
  onBody?: boolean;
  role: "dialog" | "alertdialog";
  "aria-label"?: string;
  "aria-labelledby"?: string;
  "data-testid"?: string;
  /** Extra classes of the dimmed layer, such as its margin to the window. */
  overlayClassName?: string;
  /** Size, corners and layout of the box. */
  className: string;
  children: ComponentChildren;
}

/**
 * A box over the whole window, which dims and blurs what lies beneath. The
 * keyboard focus moves into it when it opens (onto its control marked
 * `data-initial-focus`, else the box), stays inside it, and returns to the
 * control that opened it when it goes.
 */
export function Modal({
  open,
  onDismiss,
  onEscape,
  onBody = false,
  role,
  overlayClassName,
  className,
  children,
  ...labels
}: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, open);

  const escape = useRef(onEscape);
  escape.current = onEscape;
  const takesEscape = onEscape !== undefined;
  useEffect(() => {
    if (!open || !takesEscape) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      escape.current?.();
    };
    // Taken before anything beneath the modal sees the key.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, takesEscape]);

  if (!open) return null;
  const modal = (
    <div
      class={joinClasses(
        "fixed inset-0 z-50 flex items-center justify-center",
        overlayClassName,
        "bg-[var(--bg-overlay)] backdrop-blur-[8px]",
      )}
      onClick={(e) => {
        if (e.target === e.currentTarget) onDismiss();
      }}
    >
      <div
        ref={box}
        tabIndex={-1}
        role={role}
        aria-modal="true"
        {...labels}
        class={joinClasses(
          className,
          "bg-bg-panel border border-rule-strong shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)]",
        )}
      >
        {children}
      </div>
    </div>
  );
  return onBody ? createPortal(modal, document.body) : modal;
}
