import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Button, Field, FolderOpen, GameIcon, Section, lineStroke } from "../../components";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { SidePanel } from "./SidePanel";

export interface EditorFormOptions<R, F> {
  /** The stored record; none for a new one. */
  record?: R;
  formOf: (record?: R) => F;
  valid: (form: F) => boolean;
  /** The store change that saves the input. */
  save: (form: F) => Promise<unknown>;
  /** The question the user answers before the stored record is removed. */
  confirmRemoval: (record: R) => string;
  /** The store change that removes the stored record. */
  remove: (record: R) => Promise<unknown>;
  onClose: () => void;
}

/**
 * The input of an editor panel and its Save and Remove. Another record (or
 * none) discards unsaved input. A
 * change that succeeds closes the panel; a failed one leaves it open with the
 * input as it was. `panel` goes to `EditorPanel`, `bind(key)` to a field.
 */
export function useEditorForm<R, F>({ record, formOf, valid, save, confirmRemoval, remove, onClose }: EditorFormOptions<R, F>) {
  const [form, setForm] = useState(() => formOf(record));
  const [saving, setSaving] = useState(false);
  // The removal's question while it is asked.
  const [asking, setAsking] = useState<string | null>(null);

  const shown = useRef(record);
  useLayoutEffect(() => {
    if (shown.current !== record) {
      shown.current = record;
      setForm(formOf(record));
    }
  }, [record]);

  const set = (patch: Partial<F>) => setForm((f) => ({ ...f, ...patch }));
  const bind = <K extends keyof F>(key: K) => ({
    value: form[key] as string,
    onValue: (value: string) => set({ [key]: value } as unknown as Partial<F>),
  });

  const commit = async (change: Promise<unknown>) => {
    setSaving(true);
    try {
      await change;
      onClose();
    } catch {
      // Stays open.
    } finally {
      setSaving(false);
    }
  };

  const canSave = valid(form);
  const panel: EditorPanelActions = {
    canSave,
    saving,
    onSave: () => {
      if (canSave && !saving) void commit(save(form));
    },
    onRemove: record === undefined ? undefined : () => setAsking(confirmRemoval(record)),
    removal: {
      text: asking,
      onConfirm: () => {
        setAsking(null);
        if (record !== undefined) void commit(remove(record));
      },
      onCancel: () => setAsking(null),
    },
    onClose,
  };

  return { form, set, setForm, bind, panel };
}

export interface EditorPanelActions {
  canSave: boolean;
  saving: boolean;
  onSave: () => void;
  /** Absent for a new record; asks first. */
  onRemove?: () => void;
  /** The removal's question, shown while its text is not null. */
  removal: { text: string | null; onConfirm: () => void; onCancel: () => void };
  onClose: () => void;
}

export interface EditorPanelProps extends EditorPanelActions {
  title: string;
  subtitle?: string;
  children?: ComponentChildren;
}

/** The side panel of an editor: Save (while saving "Saving"), and Remove for a stored record. */
export function EditorPanel({ title, subtitle, canSave, saving, onSave, onRemove, removal, onClose, children }: EditorPanelProps) {
  return (
    <>
    <SidePanel
      title={title}
      subtitle={subtitle}
      onSave={onSave}
      saveDisabled={!canSave || saving}
      saveLabel={saving ? "Saving" : "Save"}
      onDelete={onRemove}
      deleteLabel="Remove"
      onCancel={onClose}
    >
      {children}
    </SidePanel>
    <ConfirmDialog confirmLabel="Remove" {...removal} />
    </>
  );
}

export interface IdentitySectionProps {
  icon: string;
  /** The name field's text and its setter (`bind("name")`). */
  value: string;
  onValue: (name: string) => void;
  namePlaceholder: string;
  /** Fields under the name, beside the icon. */
  children?: ComponentChildren;
  /** Fields under the icon and the name. */
  below?: ComponentChildren;
}

/** The record's icon as it will show, its name, and the fields that choose the icon. */
export function IdentitySection({ icon, value, onValue, namePlaceholder, children, below }: IdentitySectionProps) {
  return (
    <Section label="Identity">
      <div class="flex items-start gap-3">
        <div class="size-12 shrink-0 flex items-center justify-center bg-bg border border-rule rounded-tight">
          <GameIcon icon={icon} size={32} />
        </div>
        <div class="flex-1 min-w-0 flex flex-col gap-2.5">
          <TextField label="Name" placeholder={namePlaceholder} value={value} onValue={onValue} />
          {children}
        </div>
      </div>
      {below}
    </Section>
  );
}

export interface TextFieldProps {
  label: string;
  hint?: string;
  placeholder: string;
  value: string;
  onValue: (value: string) => void;
  maxLength?: number;
}

/** A labelled one-line text input across the panel. */
export function TextField({ label, hint, placeholder, value, onValue, maxLength }: TextFieldProps) {
  return (
    <Field label={label} hint={hint}>
      <input
        type="text"
        class="w-full"
        placeholder={placeholder}
        maxLength={maxLength}
        value={value}
        onInput={(e) => onValue(e.currentTarget.value)}
      />
    </Field>
  );
}

export interface ProgramPathFieldProps {
  hint?: string;
  placeholder: string;
  value: string;
  onValue: (value: string) => void;
  onBrowse: () => void;
}

/** The program's path, typed or picked with Browse. */
export function ProgramPathField({ hint, placeholder, value, onValue, onBrowse }: ProgramPathFieldProps) {
  return (
    <Field label="Path" hint={hint}>
      <div class="flex items-center gap-1.5">
        <input
          type="text"
          class="flex-1 min-w-0"
          placeholder={placeholder}
          value={value}
          onInput={(e) => onValue(e.currentTarget.value)}
        />
        <Button variant="ghost" iconLeft={<FolderOpen size={11} strokeWidth={lineStroke} />} onClick={onBrowse}>
          Browse
        </Button>
      </div>
    </Field>
  );
}
