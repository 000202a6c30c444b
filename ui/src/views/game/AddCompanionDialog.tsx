import { useLayoutEffect, useState } from "preact/hooks";
import type { Companion } from "../../api";
import { Check, Clock, CutText, FolderOpen, GameIcon, IconButton, Modal, Plus, Power, X, joinClasses } from "../../components";
import { browseProgram } from "../../lib/browseProgram";
import { lastPathComponent, nameFromExePath } from "../../lib/format";
import { closesWithGameReason, isInProtonPrefix } from "../../lib/protonPrefix";
import { mainStore } from "../../stores/mainStore";
import { compactField } from "./compactField";
import { parseDelay } from "./format";

export interface AddCompanionsDialogProps {
  open: boolean;
  onClose: () => void;
}

interface LinkSettings {
  delay: number;
  autoClose: boolean;
}

const defaults: LinkSettings = { delay: 0, autoClose: true };

export function footerCount(n: number): string {
  return n === 0 ? "Select companions to add" : `${n} companion${n > 1 ? "s" : ""} selected`;
}

export function addLabel(n: number, adding: boolean): string {
  if (adding) return "Adding...";
  return n === 0 ? "Add" : `Add (${n})`;
}

const caption = "text-12 text-fg-mute font-medium uppercase tracking-[0.05em]";
const mainButton =
  "py-1.5 rounded-control text-13 font-medium transition-colors duration-150 enabled:bg-pick enabled:text-white enabled:hover:bg-pick-hover disabled:bg-bg-panel disabled:text-fg-faint disabled:cursor-not-allowed";
const quietButton = "rounded-control text-13 text-fg-mute hover:text-fg hover:bg-bg-row transition-colors duration-150";
const noSpin = "[appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none";

/**
 * The companions picked to link to the selected game, with each one's delay
 * and closing, and the adding of them. Each opening starts with none picked;
 * an addition still running keeps its flag.
 */
function usePicks(open: boolean, companions: Companion[], onAdded: () => void) {
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const [selection, setSelection] = useState<number[]>([]);
  const [settings, setSettings] = useState<Record<number, LinkSettings>>({});
  const [adding, setAdding] = useState(false);

  useLayoutEffect(() => {
    if (!open) return;
    setSelection([]);
    setSettings({});
  }, [open]);

  // A companion in a Proton prefix closes with its game whatever the chip said.
  const inPrefix = (id: number) => isInProtonPrefix(companions.find((c) => c.id === id)?.exe_path ?? "");
  const settingsOf = (id: number) => {
    const chosen = settings[id] ?? defaults;
    return inPrefix(id) ? { ...chosen, autoClose: true } : chosen;
  };
  const change = (id: number, patch: Partial<LinkSettings>) =>
    setSettings((s) => ({ ...s, [id]: { ...(s[id] ?? defaults), ...patch } }));
  const toggle = (id: number) => setSelection((sel) => (sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id]));

  const add = async () => {
    const gameId = selectedGameId;
    const chosen = selection;
    if (chosen.length === 0 || gameId == null || adding) return;
    setAdding(true);
    const linkedNow: number[] = [];
    try {
      for (const companionId of chosen) {
        const { delay, autoClose } = settingsOf(companionId);
        await mainStore
          .getState()
          .addGameCompanion({ game_id: gameId, companion_id: companionId, launch_delay: delay, auto_close: autoClose });
        linkedNow.push(companionId);
      }
      onAdded();
    } catch {
      // Those linked before the failure are done: a retry must not send them again.
      setSelection((sel) => sel.filter((id) => !linkedNow.includes(id)));
    } finally {
      setAdding(false);
    }
  };

  return { selection, adding, inPrefix, settingsOf, change, toggle, add };
}

/**
 * The form that creates a companion from inside the dialog. Each opening
 * starts with it closed and empty; a creation still running keeps its flag.
 */
function useNewCompanionForm(open: boolean) {
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [path, setPath] = useState("");
  const [icon, setIcon] = useState("");
  const [creating, setCreating] = useState(false);

  useLayoutEffect(() => {
    if (!open) return;
    setFormOpen(false);
    setName("");
    setPath("");
    setIcon("");
  }, [open]);

  const browse = () =>
    browseProgram(
      (chosen) => {
        setPath(chosen);
        setName((n) => (n === "" ? nameFromExePath(chosen) : n));
      },
      (extracted) => extracted && setIcon(extracted),
    );

  const canCreate = name.trim() !== "" && path.trim() !== "" && !creating;
  const create = async () => {
    if (!canCreate) return;
    setCreating(true);
    try {
      await mainStore.getState().addCompanion({
        name: name.trim(),
        exe_path: path.trim(),
        ...(icon ? { icon } : {}),
      });
      setName("");
      setPath("");
      setIcon("");
      setFormOpen(false);
    } catch {
      // The form keeps its texts for another try.
    } finally {
      setCreating(false);
    }
  };

  return { formOpen, setFormOpen, name, setName, path, setPath, icon, creating, canCreate, browse, create };
}

type NewCompanionForm = ReturnType<typeof useNewCompanionForm>;

function DialogHeader({ onClose }: { onClose: () => void }) {
  return (
    <div class="px-5 py-4 flex items-center justify-between border-b border-rule shrink-0">
      <h2 class="text-15 font-semibold text-fg">Add Companions</h2>
      <IconButton
        label="Close"
        onClick={onClose}
        className="size-7 rounded-chip text-fg-mute hover:text-fg hover:bg-bg-row transition-colors duration-150"
      >
        <X size={14} />
      </IconButton>
    </div>
  );
}

interface OfferedCompanionProps {
  companion: Companion;
  picked: boolean;
  settings: LinkSettings;
  /** The companion closes with its game: its chip cannot say otherwise. */
  closesWithGame: boolean;
  onToggle: () => void;
  onChange: (patch: Partial<LinkSettings>) => void;
}

/** One companion on offer: a row that picks it, and once picked, its delay and closing beneath. */
function OfferedCompanion({ companion: c, picked, settings, closesWithGame, onToggle, onChange }: OfferedCompanionProps) {
  return (
    <div>
      <button
        type="button"
        aria-pressed={picked}
        onClick={onToggle}
        class={joinClasses(
          "w-full flex items-center gap-3 px-3 py-2.5 text-left transition-colors duration-150",
          picked ? "bg-pick-tint ring-1 ring-pick-ring rounded-t-card" : "bg-bg-panel rounded-card",
        )}
      >
        <span
          class={joinClasses(
            "size-5 shrink-0 flex items-center justify-center rounded-chip border",
            picked ? "bg-pick border-pick" : "border-rule-strong bg-transparent",
          )}
        >
          {picked && <Check size={12} color="white" />}
        </span>
        <GameIcon icon={c.icon} size={20} />
        <span class="flex-1 min-w-0 flex flex-col">
          <CutText text={c.name} className="text-13 text-fg" />
          <CutText text={lastPathComponent(c.exe_path)} className="text-11 font-mono text-fg-faint" />
        </span>
      </button>
      {picked && (
        <LinkSettingsStrip name={c.name} settings={settings} closesWithGame={closesWithGame} onChange={onChange} />
      )}
    </div>
  );
}

interface LinkSettingsStripProps {
  name: string;
  settings: LinkSettings;
  closesWithGame: boolean;
  onChange: (patch: Partial<LinkSettings>) => void;
}

function LinkSettingsStrip({ name, settings, closesWithGame, onChange }: LinkSettingsStripProps) {
  return (
    <div class="px-3 py-2 mb-1 flex items-center gap-4 bg-pick-wash border-t border-pick-tint rounded-b-card">
      <span class="flex items-center gap-1.5">
        <Clock size={12} class="text-fg-mute" />
        <span class="text-11 text-fg-mute">Delay:</span>
        <input
          type="number"
          min={0}
          aria-label={`Delay of ${name}`}
          value={String(settings.delay)}
          onInput={(e) => {
            const delay = parseDelay(e.currentTarget.value);
            // An emptied field shows 0 even when the value stays 0.
            if (e.currentTarget.value !== String(delay)) e.currentTarget.value = String(delay);
            onChange({ delay });
          }}
          class={joinClasses("w-12 h-5 text-center", noSpin)}
          style={compactField}
        />
        <span class="text-11 text-fg-mute">s</span>
      </span>
      <button
        type="button"
        onClick={() => onChange({ autoClose: !settings.autoClose })}
        disabled={closesWithGame}
        title={closesWithGame ? closesWithGameReason : undefined}
        class={joinClasses(
          "h-5 px-1.5 flex items-center gap-1 rounded-chip text-11 transition-colors duration-150",
          settings.autoClose ? "text-pick-light-text bg-pick-light-tint" : "text-fg-mute bg-bg-panel",
          closesWithGame && "cursor-not-allowed",
        )}
      >
        <Power size={10} />
        {settings.autoClose ? "Auto-close" : "Manual close"}
      </button>
    </div>
  );
}

function NothingOffered({ noneDefined }: { noneDefined: boolean }) {
  return (
    <div class="py-6 flex flex-col items-center gap-2 text-center">
      <span class="text-13 text-fg-mute">
        {noneDefined ? "No companions defined yet" : "All companions are already assigned to this game"}
      </span>
      <span class="text-11 text-fg-ghost">Create a new one below, or manage companions from the sidebar</span>
    </div>
  );
}

function NewCompanionSection({ form }: { form: NewCompanionForm }) {
  return (
    <div class="mt-4 pt-4 border-t border-rule">
      {!form.formOpen ? (
        <button
          type="button"
          onClick={() => form.setFormOpen(true)}
          class="w-full px-3 py-2 flex items-center gap-2 rounded-card text-13 text-fg-mute hover:text-pick-light hover:bg-bg-panel transition-colors duration-150"
        >
          <Plus size={14} />
          Create new companion
        </button>
      ) : (
        <div class="flex flex-col gap-3">
          <div class={caption}>Create new companion</div>
          {form.icon && (
            <div class="flex items-center gap-2">
              <span class="size-8 flex items-center justify-center rounded-control bg-bg-panel border border-rule">
                <GameIcon icon={form.icon} size={20} />
              </span>
              <span class="text-11 text-fg-mute">Extracted icon</span>
            </div>
          )}
          <input
            type="text"
            class="w-full"
            placeholder="Name (e.g., Discord, OBS Studio)"
            value={form.name}
            onInput={(e) => form.setName(e.currentTarget.value)}
          />
          <div class="flex items-center gap-2">
            <input
              type="text"
              class="flex-1 min-w-0"
              placeholder="Executable path..."
              value={form.path}
              onInput={(e) => form.setPath(e.currentTarget.value)}
            />
            <IconButton
              label="Browse executable"
              onClick={() => void form.browse()}
              className="size-9 shrink-0 rounded-control bg-bg-panel text-fg-mute hover:text-fg hover:bg-rule-strong transition-colors duration-150"
            >
              <FolderOpen size={14} />
            </IconButton>
          </div>
          <div class="flex items-center gap-2">
            <button
              type="button"
              disabled={!form.canCreate}
              onClick={() => void form.create()}
              class={joinClasses(mainButton, "px-3")}
            >
              {form.creating ? "Creating..." : "Create"}
            </button>
            <button type="button" onClick={() => form.setFormOpen(false)} class={joinClasses(quietButton, "px-3 py-1.5")}>
              Cancel
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

interface DialogFooterProps {
  picked: number;
  adding: boolean;
  onCancel: () => void;
  onAdd: () => void;
}

function DialogFooter({ picked, adding, onCancel, onAdd }: DialogFooterProps) {
  return (
    <div class="px-5 py-3.5 flex items-center justify-between border-t border-rule shrink-0">
      <span class="text-12 text-fg-mute">{footerCount(picked)}</span>
      <div class="flex items-center gap-2">
        <button type="button" onClick={onCancel} class={joinClasses(quietButton, "px-3.5 py-1.5")}>
          Cancel
        </button>
        <button
          type="button"
          disabled={picked === 0 || adding}
          onClick={onAdd}
          class={joinClasses(mainButton, "px-3.5")}
        >
          {addLabel(picked, adding)}
        </button>
      </div>
    </div>
  );
}

/**
 * Links companions to the selected game, each with its own delay and closing,
 * and creates a new companion on the way when the one wanted is missing.
 */
export function AddCompanionsDialog({ open, onClose }: AddCompanionsDialogProps) {
  const companions = mainStore((s) => s.companions);
  const links = mainStore((s) => (s.selectedGameId != null ? s.gameCompanions[s.selectedGameId] : undefined));
  const picks = usePicks(open, companions, onClose);
  const form = useNewCompanionForm(open);

  const linked = new Set((links ?? []).map((l) => l.companion_id));
  const offered = companions.filter((c) => !linked.has(c.id));

  return (
    <Modal
      open={open}
      onDismiss={onClose}
      role="dialog"
      aria-label="Add Companions"
      className="w-[500px] max-h-[80%] flex flex-col rounded-dialog"
    >
      <DialogHeader onClose={onClose} />
      {/* WebKitGTK 2.54 lays the list out full width before it finds the dialog's height, then takes its
          scrollbar from the box: without overflow-x-hidden the list would scroll sideways by that much. */}
      <div class="p-5 flex-1 min-h-0 overflow-y-auto overflow-x-hidden">
        {offered.length > 0 ? (
          <div>
            <div class={joinClasses(caption, "mb-2")}>Available companions</div>
            <div class="flex flex-col gap-1">
              {offered.map((c) => (
                <OfferedCompanion
                  key={c.id}
                  companion={c}
                  picked={picks.selection.includes(c.id)}
                  settings={picks.settingsOf(c.id)}
                  closesWithGame={picks.inPrefix(c.id)}
                  onToggle={() => picks.toggle(c.id)}
                  onChange={(patch) => picks.change(c.id, patch)}
                />
              ))}
            </div>
          </div>
        ) : (
          <NothingOffered noneDefined={companions.length === 0} />
        )}
        <NewCompanionSection form={form} />
      </div>
      <DialogFooter
        picked={picks.selection.length}
        adding={picks.adding}
        onCancel={onClose}
        onAdd={() => void picks.add()}
      />
    </Modal>
  );
}
