import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowLeft, Button, CutText, Label, lineStroke } from "../../components";

export interface SidePanelProps {
  title: string;
  subtitle?: string;
  onSave?: () => void;
  saveDisabled?: boolean;
  saveLabel?: string;
  onDelete?: () => void;
  deleteLabel?: string;
  onCancel: () => void;
  children?: ComponentChildren;
}

/**
 * The editor frame at the right edge; Escape anywhere closes it. Opening it
 * puts the cursor in its first field; closing it gives the focus back to the
 * control that opened it, unless the focus has gone elsewhere meanwhile.
 */
export function SidePanel({
  title,
  subtitle,
  onSave,
  saveDisabled = false,
  saveLabel = "Save",
  onDelete,
  deleteLabel = "Delete",
  onCancel,
  children,
}: SidePanelProps) {
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const box = useRef<HTMLElement>(null);
  // The control that opened the panel: the focus when the panel is first drawn.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);

  useEffect(() => {
    box.current?.querySelector<HTMLElement>("input, textarea")?.focus();
    return () => {
      const at = document.activeElement;
      if (at && at !== document.body && !box.current?.contains(at)) return;
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A field that handled Escape itself (the delay edit beside the panel) keeps the panel open.
      if (e.key === "Escape" && !e.defaultPrevented) cancel.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <aside
      ref={box}
      data-testid="side-panel"
      class="side-panel w-80 shrink-0 h-full flex flex-col bg-bg-panel border-l border-rule-strong slide-in-right min-h-0"
    >
      <div class="h-12 px-3 flex items-center gap-3 border-b border-rule shrink-0">
        <button
          type="button"
          aria-label="Cancel"
          onClick={() => onCancel()}
          class="flex items-center gap-1.5 text-fg-mute hover:text-fg transition-colors duration-120"
        >
          <ArrowLeft size={12} strokeWidth={lineStroke} />
          <Label level="micro" className="text-current">
            Back
          </Label>
        </button>
        <div class="flex-1 min-w-0 flex flex-col items-center text-center">
          <Label level="micro" muted={false}>
            {title}
          </Label>
          {subtitle && <CutText text={subtitle} className="mt-1 max-w-full font-mono text-10 text-fg-ghost" />}
        </div>
        {onSave ? (
          <Button variant="primary" size="sm" disabled={saveDisabled} onClick={() => onSave()}>
            {saveLabel}
          </Button>
        ) : (
          <div class="w-12 shrink-0" />
        )}
      </div>
      <div class="flex-1 min-h-0 overflow-y-auto p-4 flex flex-col gap-5">{children}</div>
      {onDelete && (
        <div class="h-11 px-3 flex items-center justify-end border-t border-rule shrink-0">
          <Button variant="danger" size="sm" onClick={() => onDelete()}>
            {deleteLabel}
          </Button>
        </div>
      )}
    </aside>
  );
}
