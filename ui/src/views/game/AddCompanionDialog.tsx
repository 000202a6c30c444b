import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Check, Clock, CutText, FolderOpen, GameIcon, Plus, Power, X, joinClasses } from "../../components";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { closesWithGameReason, isInProtonPrefix } from "../../lib/protonPrefix";
import { mainStore } from "../../stores/mainStore";
import { browseProgram } from "../../lib/browseProgram";
import { lastPathComponent, nameFromExePath } from "../../lib/format";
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
  "py-1.5 rounded-[4.875px] text-13 font-medium transition-colors duration-150 enabled:bg-[#F97316] enabled:text-white enabled:hover:bg-[#EA580C] disabled:bg-bg-panel disabled:text-fg-faint disabled:cursor-not-allowed";
const quietButton =
  "rounded-[4.875px] text-13 text-fg-mute hover:text-fg hover:bg-bg-row transition-colors duration-150";
// The form-field padding (6 px above and below) leaves no room for the text
// in a field 5 steps high: these keep only the side padding.
export const compactField = { paddingTop: 0, paddingBottom: 0 };
const noSpin = "[appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none";

export function AddCompanionsDialog({ open, onClose }: AddCompanionsDialogProps) {
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const companions = mainStore((s) => s.companions);
  const links = mainStore((s) => (s.selectedGameId != null ? s.gameCompanions[s.selectedGameId] : undefined));

  const [selection, setSelection] = useState<number[]>([]);
  const [settings, setSettings] = useState<Record<number, LinkSettings>>({});
  const [adding, setAdding] = useState(false);
  const [creating, setCreating] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [path, setPath] = useState("");
  const [icon, setIcon] = useState("");
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel, open);

  // Each opening starts clean; a creation or addition still running keeps its flag.
  useLayoutEffect(() => {
    if (!open) return;
    setSelection([]);
    setSettings({});
    setFormOpen(false);
    setName("");
    setPath("");
    setIcon("");
  }, [open]);

  if (!open) return null;

  const linked = new Set((links ?? []).map((l) => l.companion_id));
  const offered = companions.filter((c) => !linked.has(c.id));
  // A companion in a Proton prefix closes with its game whatever the chip said.
  const inPrefix = (id: number) => isInProtonPrefix(companions.find((c) => c.id === id)?.exe_path ?? "");
  const settingsOf = (id: number) => {
    const chosen = settings[id] ?? defaults;
    return inPrefix(id) ? { ...chosen, autoClose: true } : chosen;
  };
  const change = (id: number, patch: Partial<LinkSettings>) =>
    setSettings((s) => ({ ...s, [id]: { ...(s[id] ?? defaults), ...patch } }));
  const toggle = (id: number) => setSelection((sel) => (sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id]));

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
      onClose();
    } catch {
      // Those linked before the failure are done: a retry must not send them again.
      setSelection((sel) => sel.filter((id) => !linkedNow.includes(id)));
    } finally {
      setAdding(false);
    }
  };

  return (
    <div
      class="fixed inset-0 z-50 flex items-center justify-center bg-[var(--bg-overlay)] backdrop-blur-[8px]"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label="Add Companions"
        class="w-[500px] max-h-[80%] flex flex-col bg-bg-panel border border-rule-strong rounded-[9.75px] shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)]"
      >
        <div class="px-5 py-4 flex items-center justify-between border-b border-rule shrink-0">
          <h2 class="text-15 font-semibold text-fg">Add Companions</h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            class="size-7 flex items-center justify-center rounded-[3.25px] text-fg-mute hover:text-fg hover:bg-bg-row transition-colors duration-150"
          >
            <X size={14} />
          </button>
        </div>

        {/* WebKitGTK 2.54 lays the list out full width before it finds the dialog's height, then takes its
            scrollbar from the box: without overflow-x-hidden the list would scroll sideways by that much. */}
        <div class="p-5 flex-1 min-h-0 overflow-y-auto overflow-x-hidden">
          {offered.length > 0 ? (
            <div>
              <div class={joinClasses(caption, "mb-2")}>Available companions</div>
              <div class="flex flex-col gap-1">
                {offered.map((c) => {
                  const on = selection.includes(c.id);
                  const s = settingsOf(c.id);
                  return (
                    <div key={c.id}>
                      <button
                        type="button"
                        aria-pressed={on}
                        onClick={() => toggle(c.id)}
                        class={joinClasses(
                          "w-full flex items-center gap-3 px-3 py-2.5 text-left transition-colors duration-150",
                          on
                            ? "bg-[#F973161a] ring-1 ring-[#F9731640] rounded-t-[6.5px]"
                            : "bg-bg-panel rounded-[6.5px]",
                        )}
                      >
                        <span
                          class={joinClasses(
                            "size-5 shrink-0 flex items-center justify-center rounded-[3.25px] border",
                            on ? "bg-[#F97316] border-[#F97316]" : "border-rule-strong bg-transparent",
                          )}
                        >
                          {on && <Check size={12} color="white" />}
                        </span>
                        <GameIcon icon={c.icon} size={20} />
                        <span class="flex-1 min-w-0 flex flex-col">
                          <CutText text={c.name} className="text-13 text-fg" />
                          <CutText text={lastPathComponent(c.exe_path)} className="text-11 font-mono text-fg-faint" />
                        </span>
                      </button>
                      {on && (
                        <div class="px-3 py-2 mb-1 flex items-center gap-4 bg-[#F973160d] border-t border-[#F973161a] rounded-b-[6.5px]">
                          <span class="flex items-center gap-1.5">
                            <Clock size={12} class="text-fg-mute" />
                            <span class="text-11 text-fg-mute">Delay:</span>
                            <input
                              type="number"
                              min={0}
                              aria-label={`Delay of ${c.name}`}
                              value={String(s.delay)}
                              onInput={(e) => {
                                const delay = parseDelay(e.currentTarget.value);
                                // An emptied field shows 0 even when the value stays 0.
                                if (e.currentTarget.value !== String(delay)) e.currentTarget.value = String(delay);
                                change(c.id, { delay });
                              }}
                              class={joinClasses("w-12 h-5 text-center", noSpin)}
                              style={compactField}
                            />
                            <span class="text-11 text-fg-mute">s</span>
                          </span>
                          <button
                            type="button"
                            onClick={() => change(c.id, { autoClose: !s.autoClose })}
                            disabled={inPrefix(c.id)}
                            title={inPrefix(c.id) ? closesWithGameReason : undefined}
                            class={joinClasses(
                              "h-5 px-1.5 flex items-center gap-1 rounded-[3.25px] text-11 transition-colors duration-150",
                              s.autoClose
                                ? "text-[#FB923Ccc] bg-[#FB923C1a]"
                                : "text-fg-mute bg-bg-panel",
                              inPrefix(c.id) && "cursor-not-allowed",
                            )}
                          >
                            <Power size={10} />
                            {s.autoClose ? "Auto-close" : "Manual close"}
                          </button>
                        </div>
                      )}
                    </div>
                  );
                })}
              </div>
            </div>
          ) : (
            <div class="py-6 flex flex-col items-center gap-2 text-center">
              <span class="text-13 text-fg-mute">
                {companions.length === 0 ? "No companions defined yet" : "All companions are already assigned to this game"}
              </span>
              <span class="text-11 text-fg-ghost">
                Create a new one below, or manage companions from the sidebar
              </span>
            </div>
          )}

          <div class="mt-4 pt-4 border-t border-rule">
            {!formOpen ? (
              <button
                type="button"
                onClick={() => setFormOpen(true)}
                class="w-full px-3 py-2 flex items-center gap-2 rounded-[6.5px] text-13 text-fg-mute hover:text-[#FB923C] hover:bg-bg-panel transition-colors duration-150"
              >
                <Plus size={14} />
                Create new companion
              </button>
            ) : (
              <div class="flex flex-col gap-3">
                <div class={caption}>Create new companion</div>
                {icon && (
                  <div class="flex items-center gap-2">
                    <span class="size-8 flex items-center justify-center rounded-[4.875px] bg-bg-panel border border-rule">
                      <GameIcon icon={icon} size={20} />
                    </span>
                    <span class="text-11 text-fg-mute">Extracted icon</span>
                  </div>
                )}
                <input
                  type="text"
                  class="w-full"
                  placeholder="Name (e.g., Discord, OBS Studio)"
                  value={name}
                  onInput={(e) => setName(e.currentTarget.value)}
                />
                <div class="flex items-center gap-2">
                  <input
                    type="text"
                    class="flex-1 min-w-0"
                    placeholder="Executable path..."
                    value={path}
                    onInput={(e) => setPath(e.currentTarget.value)}
                  />
                  <button
                    type="button"
                    aria-label="Browse executable"
                    onClick={() => void browse()}
                    class="size-9 shrink-0 flex items-center justify-center rounded-[4.875px] bg-bg-panel text-fg-mute hover:text-fg hover:bg-rule-strong transition-colors duration-150"
                  >
                    <FolderOpen size={14} />
                  </button>
                </div>
                <div class="flex items-center gap-2">
                  <button type="button" disabled={!canCreate} onClick={() => void create()} class={joinClasses(mainButton, "px-3")}>
                    {creating ? "Creating..." : "Create"}
                  </button>
                  <button type="button" onClick={() => setFormOpen(false)} class={joinClasses(quietButton, "px-3 py-1.5")}>
                    Cancel
                  </button>
                </div>
              </div>
            )}
          </div>
        </div>

        <div class="px-5 py-3.5 flex items-center justify-between border-t border-rule shrink-0">
          <span class="text-12 text-fg-mute">{footerCount(selection.length)}</span>
          <div class="flex items-center gap-2">
            <button type="button" onClick={onClose} class={joinClasses(quietButton, "px-3.5 py-1.5")}>
              Cancel
            </button>
            <button
              type="button"
              disabled={selection.length === 0 || adding}
              onClick={() => void add()}
              class={joinClasses(mainButton, "px-3.5")}
            >
              {addLabel(selection.length, adding)}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
