import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Game } from "../../api";
import { Button, Field, FolderOpen, GameIcon, Section, joinClasses, lineStroke } from "../../components";
import { lastPathComponent } from "../../lib/format";
import { mainStore } from "../../stores/mainStore";
import { browseProgram } from "./browse";
import { SidePanel } from "./SidePanel";

export interface GameEditorProps {
  game?: Game;
  onClose: () => void;
}

export const gameIconChoices = ["🏁", "🏎", "🟢", "🔴", "🟠", "🔵", "🟣", "🏆", "🌲", "🌄"];
export const colorSwatches = ["#F97316", "#EF4444", "#22C55E", "#FACC15", "#A855F7", "#3B82F6", "#14B8A6", "#FFFFFF"];

interface GameForm {
  name: string;
  exeName: string;
  path: string;
  icon: string;
  color: string;
}

function formOf(game?: Game): GameForm {
  return {
    name: game?.name ?? "",
    exeName: game?.exe_name ?? "",
    path: game?.exe_path ?? "",
    icon: game?.icon ?? "🎮",
    color: game?.color ?? "#F97316",
  };
}

export function GameEditor({ game, onClose }: GameEditorProps) {
  const [form, setForm] = useState(() => formOf(game));
  const [saving, setSaving] = useState(false);
  const nameInput = useRef<HTMLInputElement>(null);

  // Another record (or none) discards unsaved input.
  const shown = useRef(game);
  useLayoutEffect(() => {
    if (shown.current !== game) {
      shown.current = game;
      setForm(formOf(game));
    }
  }, [game]);

  useEffect(() => {
    if (!game) nameInput.current?.focus();
  }, [game]);

  const set = (patch: Partial<GameForm>) => setForm((f) => ({ ...f, ...patch }));
  const valid = form.name.trim() !== "" && form.exeName.trim() !== "";

  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    const fields = {
      name: form.name.trim(),
      exe_name: form.exeName.trim(),
      exe_path: form.path.trim() || null,
      icon: form.icon,
      color: form.color,
    };
    try {
      if (game) await mainStore.getState().updateGame({ ...game, ...fields });
      else await mainStore.getState().addGame(fields);
      onClose();
    } catch {
      // The panel stays open with the input as it was.
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!game) return;
    if (!window.confirm(`Remove "${game.name}" and all its companion settings?`)) return;
    setSaving(true);
    try {
      await mainStore.getState().deleteGame(game.id);
      onClose();
    } catch {
      // Stays open.
    } finally {
      setSaving(false);
    }
  };

  const browse = () =>
    browseProgram(
      (path) =>
        setForm((f) => ({ ...f, path, exeName: f.exeName === "" ? lastPathComponent(path) : f.exeName })),
      (icon) => set({ icon }),
    );

  return (
    <SidePanel
      title={game ? "Edit game" : "New game"}
      subtitle={game?.exe_name}
      onSave={() => void save()}
      saveDisabled={!valid || saving}
      saveLabel={saving ? "Saving" : "Save"}
      onDelete={game ? () => void remove() : undefined}
      deleteLabel="Remove"
      onCancel={onClose}
    >
      <Section label="Identity">
        <div class="flex items-start gap-3">
          <div class="size-12 shrink-0 flex items-center justify-center bg-bg border border-rule rounded-tight">
            <GameIcon icon={form.icon} size={32} />
          </div>
          <div class="flex-1 min-w-0">
            <Field label="Name">
              <input
                ref={nameInput}
                type="text"
                class="w-full"
                placeholder="iRacing"
                value={form.name}
                onInput={(e) => set({ name: e.currentTarget.value })}
              />
            </Field>
          </div>
        </div>
        <div class="mt-3 flex flex-col gap-2">
          <Field label="Icon">
            <div class="flex flex-wrap gap-1">
              {gameIconChoices.map((emoji) => (
                <button
                  key={emoji}
                  type="button"
                  aria-pressed={form.icon === emoji}
                  onClick={() => set({ icon: emoji })}
                  class={joinClasses(
                    "size-8 flex items-center justify-center rounded-tight text-16 transition-all duration-120",
                    form.icon === emoji
                      ? "bg-[#fd793326] outline outline-1 outline-stamp"
                      : "bg-bg border border-rule hover:border-rule-strong",
                  )}
                >
                  {emoji}
                </button>
              ))}
            </div>
          </Field>
          <Field label="Color">
            {/* One row: the swatches narrow a little when the panel's scroll bar shows. */}
            <div class="flex gap-1">
              {colorSwatches.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={`Set color to ${color}`}
                  aria-pressed={form.color === color}
                  onClick={() => set({ color })}
                  class={joinClasses(
                    "w-8 h-6 rounded-tight transition-transform duration-120",
                    form.color === color ? "outline outline-1 outline-offset-2 outline-stamp" : "hover:scale-105",
                  )}
                  style={{ background: color }}
                />
              ))}
            </div>
          </Field>
        </div>
      </Section>

      <Section label="Executable">
        <div class="flex flex-col gap-3">
          <Field label="Process name" hint="e.g. iRacingSim64DX11.exe">
            <input
              type="text"
              class="w-full"
              placeholder="iRacingSim64DX11.exe"
              value={form.exeName}
              onInput={(e) => set({ exeName: e.currentTarget.value })}
            />
          </Field>
          <Field label="Path" hint="optional">
            <div class="flex items-center gap-1.5">
              <input
                type="text"
                class="flex-1 min-w-0"
                placeholder="C:\Program Files\..."
                value={form.path}
                onInput={(e) => set({ path: e.currentTarget.value })}
              />
              <Button variant="ghost" iconLeft={<FolderOpen size={11} strokeWidth={lineStroke} />} onClick={() => void browse()}>
                Browse
              </Button>
            </div>
          </Field>
        </div>
      </Section>
    </SidePanel>
  );
}
