import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../../api";
import { Button, FolderOpen, GameIcon, Label, Plus, X, joinClasses, lineStroke } from "../../components";
import { DEFAULT_COMPANION_ICON, DEFAULT_GAME_ICON, namesFromPath, type Origin } from "./model";

export interface StepFrameProps {
  heading: string;
  subheading: string;
  sectionLabel: ComponentChildren;
  action?: ComponentChildren;
  children?: ComponentChildren;
}

export function StepFrame({ heading, subheading, sectionLabel, action, children }: StepFrameProps) {
  return (
    <div class="mx-auto w-full max-w-[624px] px-6 py-8 flex flex-col gap-6">
      <div class="flex flex-col gap-2">
        <h2 class="text-20 font-medium text-fg tracking-[-0.025em]">{heading}</h2>
        <p class="text-12 text-fg-mute leading-[1.625] max-w-[65ch]">{subheading}</p>
      </div>
      <div class="flex flex-col gap-2">
        <div class="flex items-center gap-3">
          <Label level="micro">{sectionLabel}</Label>
          <div class="h-px flex-1 bg-rule" />
          {action}
        </div>
        {children}
      </div>
    </div>
  );
}

export interface PickListProps<T> {
  items: T[];
  renderItem: (item: T) => ComponentChildren;
  emptyHint: string;
}

export function PickList<T>({ items, renderItem, emptyHint }: PickListProps<T>) {
  if (items.length === 0) {
    return (
      <div class="border border-dashed border-rule-strong rounded-tight px-4 py-6 text-center text-11 uppercase tracking-[0.08em] text-fg-faint">
        {emptyHint}
      </div>
    );
  }
  return (
    <ul class="border border-rule rounded-tight bg-bg-panel divide-y divide-rule">
      {items.map((item) => renderItem(item))}
    </ul>
  );
}

export interface PickItemProps {
  icon: string;
  primary: string;
  secondary: string;
  origin: Origin;
  selected: boolean;
  onToggle: () => void;
  onRemoveCustom?: () => void;
}

export function PickItem({ icon, primary, secondary, origin, selected, onToggle, onRemoveCustom }: PickItemProps) {
  return (
    <li class="h-12 px-3 flex items-center gap-3">
      <button
        type="button"
        role="switch"
        aria-checked={selected}
        aria-label={`Toggle ${primary}`}
        onClick={onToggle}
        class={joinClasses(
          "relative shrink-0 w-[32px] h-[18px] rounded-tight border transition-colors duration-120",
          selected ? "bg-stamp border-stamp" : "bg-transparent border-rule-strong",
        )}
      >
        <span
          aria-hidden="true"
          class={joinClasses(
            "absolute top-1/2 -translate-y-1/2 w-[12px] h-[12px] rounded-[1px] transition-all duration-120",
            selected ? "left-[15px] bg-stamp-on" : "left-[1px] bg-fg-mute",
          )}
        />
      </button>
      <GameIcon icon={icon} size={24} />
      <div class="flex-1 min-w-0 flex flex-col">
        <div class="flex items-center gap-2 min-w-0">
          <span class={joinClasses("text-12 font-medium truncate", selected ? "text-fg" : "text-fg-faint")}>
            {primary}
          </span>
          {origin === "custom" && (
            <span class="shrink-0 text-9 tracking-[0.1em] uppercase font-medium text-stamp border border-stamp rounded-[1px] px-1">
              Manual
            </span>
          )}
        </div>
        {secondary !== "" && <span class="font-mono text-10 text-fg-faint truncate">{secondary}</span>}
      </div>
      {onRemoveCustom && (
        <button
          type="button"
          aria-label="Remove"
          onClick={onRemoveCustom}
          class="w-7 h-7 shrink-0 inline-flex items-center justify-center text-fg-faint hover:text-status-err transition-colors duration-120"
        >
          <X size={13} strokeWidth={lineStroke} />
        </button>
      )}
    </li>
  );
}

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

/** Asks for a program; answers its path, or null for a cancel or a failed dialog. */
async function browse(): Promise<string | null> {
  try {
    const picked = await api.browseExe();
    return picked ? picked : null;
  } catch {
    return null;
  }
}

/** The icon of a program file, or null (failures are silent). */
async function iconOf(path: string): Promise<string | null> {
  try {
    const icon = await api.extractIcon(path);
    return icon ? icon : null;
  } catch {
    return null;
  }
}

function useFocusOnOpen(open: boolean) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) ref.current?.focus();
  }, [open]);
  return ref;
}

const input = "min-w-0 w-full";

export interface ManualGameFormProps {
  onAdd: (name: string, exeName: string, exePath: string | null, icon: string) => void;
}

export function ManualGameForm({ onAdd }: ManualGameFormProps) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [exeName, setExeName] = useState("");
  const [path, setPath] = useState("");
  const [icon, setIcon] = useState(DEFAULT_GAME_ICON);
  const nameRef = useFocusOnOpen(open);

  if (!open) return <OpenFormButton label="Add a game manually" onClick={() => setOpen(true)} />;

  const onBrowse = async () => {
    const picked = await browse();
    if (picked === null) return;
    const { fileName, displayName } = namesFromPath(picked);
    setPath(picked);
    setExeName((current) => (current === "" ? fileName : current));
    setName((current) => (current === "" ? displayName : current));
    const found = await iconOf(picked);
    if (found !== null) setIcon(found);
  };

  const valid = name.trim() !== "" && exeName.trim() !== "";
  const add = () => {
    if (!valid) return;
    const trimmedPath = path.trim();
    onAdd(name.trim(), exeName.trim(), trimmedPath === "" ? null : trimmedPath, icon);
    setName("");
    setExeName("");
    setPath("");
    setIcon(DEFAULT_GAME_ICON);
    setOpen(false);
  };

  return (
    <div class="border border-rule-strong bg-bg-panel rounded-tight p-3 flex flex-col gap-2.5">
      <FormHead title="New game" onCancel={() => setOpen(false)} />
      <div class="grid grid-cols-2 gap-2">
        <input
          ref={nameRef}
          type="text"
          class={input}
          placeholder="Game name"
          value={name}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <input
          type="text"
          class={joinClasses(input, "font-mono")}
          placeholder="Process name (e.g. game.exe)"
          value={exeName}
          onInput={(e) => setExeName(e.currentTarget.value)}
        />
      </div>
      <div class="flex items-center gap-2">
        <input
          type="text"
          class={joinClasses(input, "flex-1 font-mono")}
          placeholder="Optional install path"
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

export interface ManualCompanionFormProps {
  onAdd: (name: string, exePath: string, icon: string) => void;
}

export function ManualCompanionForm({ onAdd }: ManualCompanionFormProps) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [path, setPath] = useState("");
  const [icon, setIcon] = useState(DEFAULT_COMPANION_ICON);
  const nameRef = useFocusOnOpen(open);

  if (!open) return <OpenFormButton label="Add a companion manually" onClick={() => setOpen(true)} />;

  const onBrowse = async () => {
    const picked = await browse();
    if (picked === null) return;
    const { displayName } = namesFromPath(picked);
    setPath(picked);
    setName((current) => (current === "" ? displayName : current));
    const found = await iconOf(picked);
    if (found !== null) setIcon(found);
  };

  const valid = name.trim() !== "" && path.trim() !== "";
  const add = () => {
    if (!valid) return;
    onAdd(name.trim(), path.trim(), icon);
    setName("");
    setPath("");
    setIcon(DEFAULT_COMPANION_ICON);
    setOpen(false);
  };

  return (
    <div class="border border-rule-strong bg-bg-panel rounded-tight p-3 flex flex-col gap-2.5">
      <FormHead title="New companion" onCancel={() => setOpen(false)} />
      <input
        ref={nameRef}
        type="text"
        class={input}
        placeholder="Companion name"
        value={name}
        onInput={(e) => setName(e.currentTarget.value)}
      />
      <div class="flex items-center gap-2">
        <input
          type="text"
          class={joinClasses(input, "flex-1 font-mono")}
          placeholder="Path to executable"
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
