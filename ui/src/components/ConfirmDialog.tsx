import { Button } from "./Button";
import { Modal } from "./Modal";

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
  // On the body: an editor panel's entrance animation would hold a fixed box inside it.
  return (
    <Modal
      open={text !== null}
      onDismiss={onCancel}
      onEscape={onCancel}
      onBody
      role="alertdialog"
      aria-labelledby="confirm-dialog-text"
      data-testid="confirm-dialog"
      overlayClassName="p-4"
      className="w-[360px] max-w-full flex flex-col gap-5 p-5 rounded-tight outline-none"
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
    </Modal>
  );
}
