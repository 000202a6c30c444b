import { useEffect, useRef, useState } from "preact/hooks";
import { Button, FolderOpen, Label, Plus, ProcessNameHelp, X, joinClasses, lineStroke } from "../../components";
import { browseProgram } from "../../lib/browseProgram";
import { DEFAULT_COMPANION_ICON, DEFAULT_GAME_ICON, namesFromPath } from "./model";

function OpenFormButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      class="w-full h-10 px-3 flex items-center justify-center gap-2 border border-dashed border-rule-strong rounded-tight text-11 uppercase font-medium tracking-[0.06em] text-fg-mute hover:text-fg hover:border-fg-mute transition-colors duration-120"
    >
      <Plus size={12} strokeWidth={2} />
      {label}
    </button>
  );
}

function FormHead({ title, onCancel }: { title: string; onCancel: () => void }) {
  return (
    <div class="flex items-center gap-2">
      <Label level="micro">{title}</Label>
      <div class="h-px flex-1 bg-rule" />
      <button
        type="button"
        aria-label="Cancel"
        onClick={onCancel}
        class="text-fg-faint hover:text-fg-mute transition-colors duration-120"
      >
        <X size={12} strokeWidth={lineStroke} />
      </button>
    </div>
  );
}

function useFocusOnOpen(open: boolean) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) ref.current?.focus();
  }, [open]);
  return ref;
}

const input = "min-w-0 w-full";

/** What the form asks for a game or a companion, and how it says so. */
export interface ManualEntryKind {
  openLabel: string;
  title: string;
  namePlaceholder: string;
  pathPlaceholder: string;
  defaultIcon: string;
  /** A game asks for the process name beside its name; the path is then optional. */
  processName: boolean;
}

export const manualGameEntry: ManualEntryKind = {
  openLabel: "Add a game manually",
  title: "New game",
  namePlaceholder: "Game name",
  pathPlaceholder: "Optional install path",
  defaultIcon: DEFAULT_GAME_ICON,
  processName: true,
};

export const manualCompanionEntry: ManualEntryKind = {
  openLabel: "Add a companion manually",
  title: "New companion",
  namePlaceholder: "Companion name",
  pathPlaceholder: "Path to executable",
  defaultIcon: DEFAULT_COMPANION_ICON,
  processName: false,
};

/** A manual entry as added: the fields trimmed; `path` may be empty for a game. */
export interface ManualEntry {
  name: string;
  exeName: string;
  path: string;
  icon: string;
}

export interface ManualEntryFormProps {
  kind: ManualEntryKind;
  onAdd: (entry: ManualEntry) => void;
}

/** A button that opens a small form for an entry the scan did not find; adding closes and empties it. */
export function ManualEntryForm({ kind, onAdd }: ManualEntryFormProps) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [exeName, setExeName] = useState("");
  const [path, setPath] = useState("");
  const [icon, setIcon] = useState(kind.defaultIcon);
  const nameRef = useFocusOnOpen(open);

  if (!open) return <OpenFormButton label={kind.openLabel} onClick={() => setOpen(true)} />;

  const onBrowse = () =>
    browseProgram(
      (picked) => {
        const { fileName, displayName } = namesFromPath(picked);
        setPath(picked);
        if (kind.processName) setExeName((current) => (current === "" ? fileName : current));
        setName((current) => (current === "" ? displayName : current));
      },
      (found) => found && setIcon(found),
    );

  const valid = name.trim() !== "" && (kind.processName ? exeName : path).trim() !== "";
  const add = () => {
    if (!valid) return;
    onAdd({ name: name.trim(), exeName: exeName.trim(), path: path.trim(), icon });
    setName("");
    setExeName("");
    setPath("");
    setIcon(kind.defaultIcon);
    setOpen(false);
  };

  const nameField = (
    <input
      ref={nameRef}
      type="text"
      class={input}
      placeholder={kind.namePlaceholder}
      value={name}
      onInput={(e) => setName(e.currentTarget.value)}
    />
  );

  return (
    <div class="border border-rule-strong bg-bg-panel rounded-tight p-3 flex flex-col gap-2.5">
      <FormHead title={kind.title} onCancel={() => setOpen(false)} />
      {kind.processName ? (
        <div class="grid grid-cols-2 gap-2">
          {nameField}
          <input
            type="text"
            class={joinClasses(input, "font-mono")}
            placeholder="Process name (e.g. game.exe)"
            value={exeName}
            onInput={(e) => setExeName(e.currentTarget.value)}
          />
          <ProcessNameHelp className="col-span-2" />
        </div>
      ) : (
        nameField
      )}
      <div class="flex items-center gap-2">
        <input
          type="text"
          class={joinClasses(input, "flex-1 font-mono")}
          placeholder={kind.pathPlaceholder}
          value={path}
          onInput={(e) => setPath(e.currentTarget.value)}
        />
        <Button variant="ghost" size="md" iconLeft={<FolderOpen size={11} strokeWidth={lineStroke} />} onClick={onBrowse}>
          Browse
        </Button>
      </div>
      <div class="flex justify-end">
        <Button variant="primary" size="sm" disabled={!valid} onClick={add}>
          Add to list
        </Button>
      </div>
    </div>
  );
}
