import type { Game } from "../../api";
import { Field, ProcessNameHelp, Section, joinClasses } from "../../components";
import { lastPathComponent } from "../../lib/format";
import { mainStore } from "../../stores/mainStore";
import { browseProgram } from "../../lib/browseProgram";
import { useProgramMissing } from "./useProgramMissing";
import { EditorPanel, IdentitySection, ProgramPathField, TextField, useEditorForm } from "./editorForm";

export interface GameEditorProps {
  game?: Game;
  onClose: () => void;
}

export const gameIconChoices = ["🏁", "🏎", "🟢", "🔴", "🟠", "🔵", "🟣", "🏆", "🌲", "🌄"];
export const colorSwatches = ["#F97316", "#EF4444", "#22C55E", "#FACC15", "#A855F7", "#3B82F6", "#14B8A6", "#FFFFFF"];

/** What the player reads when no file is at the path, and what mends it. */
export function missingProgramText(stored: boolean): string {
  return stored
    ? "No file at this path any more. Browse to where the game is now, or clear the path."
    : "No file at this path. Browse to the game's program, or clear the path.";
}

/** The panel's input: a stored game's fields, or a new game's defaults. */
function formOf(game?: Game) {
  return {
    name: game?.name ?? "",
    exeName: game?.exe_name ?? "",
    path: game?.exe_path ?? "",
    icon: game?.icon ?? "🎮",
    color: game?.color ?? "#F97316",
  };
}

export function GameEditor({ game, onClose }: GameEditorProps) {
  const { form, set, setForm, bind, panel } = useEditorForm({
    record: game,
    formOf,
    valid: (f) => f.name.trim() !== "" && f.exeName.trim() !== "",
    save: (f) => {
      const fields = {
        name: f.name.trim(),
        exe_name: f.exeName.trim(),
        exe_path: f.path.trim() || null,
        icon: f.icon,
        color: f.color,
      };
      return game ? mainStore.getState().updateGame({ ...game, ...fields }) : mainStore.getState().addGame(fields);
    },
    confirmRemoval: (g) => `Remove "${g.name}" and all its companion settings? Its play history is deleted with it.`,
    remove: (g) => mainStore.getState().deleteGame(g.id),
    onClose,
  });

  // Only a stored game's path can have gone missing; a new game's is still being chosen.
  const program = useProgramMissing(game ? form.path : "");

  const browse = () =>
    browseProgram(
      (path) => {
        setForm((f) => ({ ...f, path, exeName: f.exeName === "" ? lastPathComponent(path) : f.exeName }));
        program.recheck();
      },
      (icon) => set({ icon }),
    );

  return (
    <EditorPanel title={game ? "Edit game" : "New game"} subtitle={game?.exe_name} {...panel}>
      <IdentitySection
        icon={form.icon}
        namePlaceholder="iRacing"
        {...bind("name")}
        below={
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
        }
      />

      <Section label="Executable">
        <div class="flex flex-col gap-3">
          <div class="flex flex-col gap-1.5">
            <TextField label="Process name" hint="its file name" placeholder="AMS2AVX.exe" {...bind("exeName")} />
            <ProcessNameHelp />
          </div>
          <div class="flex flex-col gap-1.5">
            <ProgramPathField
              hint="optional"
              placeholder="~/.local/share/Steam/steamapps/common/…"
              {...bind("path")}
              onBrowse={() => void browse()}
            />
            {program.missing && (
              <p class="text-10 leading-normal text-status-err" role="status" data-testid="program-missing">
                {missingProgramText(form.path.trim() === (game?.exe_path ?? "").trim())}
              </p>
            )}
          </div>
        </div>
      </Section>
    </EditorPanel>
  );
}
