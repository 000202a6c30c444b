import { createPortal } from "preact/compat";
import { useEffect, useRef } from "preact/hooks";
import { useFocusTrap } from "../hooks/useFocusTrap";
import { Button } from "./Button";

export interface ConfirmDialogProps {
  /** The question; the dialog shows while it is not null. */
  text: string | null;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * A yes-or-no question in the page's own look, over the whole window, asked
 * before something is destroyed. It opens with the focus on Cancel, so a key
 * pressed out of habit destroys nothing, and the focus stays inside it; Enter
 * and Space press the button that has the focus, as anywhere else; Escape
 * cancels wherever the focus is and does not reach what lies beneath (the
 * editor panel closes on Escape); a click beside it cancels. When it goes, the
 * focus returns to the control that opened it.
 */
export function ConfirmDialog({ text, confirmLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  const open = text !== null;
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, open);

  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      cancel.current();
    };
    // Taken before anything beneath the dialog sees the key.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  if (!open) return null;
  // On the body: an editor panel's entrance animation would hold a fixed box inside it.
  return createPortal(
    <div
      class="fixed inset-0 z-50 flex items-center justify-center p-4 bg-[var(--bg-overlay)] backdrop-blur-[8px]"
      onClick={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={box}
        tabIndex={-1}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-text"
        data-testid="confirm-dialog"
        class="w-[360px] max-w-full flex flex-col gap-5 p-5 bg-bg-panel border border-rule-strong rounded-tight shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] outline-none"
      >
        <p id="confirm-dialog-text" class="text-13 leading-normal text-fg break-words">
          {text}
        </p>
        <div class="flex flex-wrap justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onCancel} data-initial-focus>
            Cancel
          </Button>
          <Button variant="danger" size="sm" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
