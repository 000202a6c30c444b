import type { Companion, NewCompanion } from "../../api";
import { Section } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { browseProgram } from "../../lib/browseProgram";
import { nameFromExePath } from "../../lib/format";
import { EditorPanel, IdentitySection, ProgramPathField, TextField, useEditorForm } from "./editorForm";

export interface CompanionEditorProps {
  companion?: Companion;
  onClose: () => void;
}

/** The panel's input: a stored companion's fields, or a new companion's defaults. */
function formOf(companion?: Companion) {
  return {
    name: companion?.name ?? "",
    path: companion?.exe_path ?? "",
    icon: companion?.icon ?? "🔧",
    args: companion?.args ?? "",
    workingDir: companion?.working_dir ?? "",
  };
}

type CompanionForm = ReturnType<typeof formOf>;

/** What a new companion sends: empty optional fields are left to the program's defaults. */
export function newCompanionOf(form: CompanionForm): NewCompanion {
  const args = form.args.trim();
  const workingDir = form.workingDir.trim();
  return {
    name: form.name.trim(),
    exe_path: form.path.trim(),
    ...(form.icon !== "" ? { icon: form.icon } : {}),
    ...(args !== "" ? { args } : {}),
    ...(workingDir !== "" ? { working_dir: workingDir } : {}),
  };
}

export function CompanionEditor({ companion, onClose }: CompanionEditorProps) {
  const { form, set, setForm, bind, panel } = useEditorForm({
    record: companion,
    formOf,
    valid: (f) => f.name.trim() !== "" && f.path.trim() !== "",
    save: (f) =>
      companion
        ? mainStore.getState().updateCompanion({
            ...companion,
            name: f.name.trim(),
            exe_path: f.path.trim(),
            icon: f.icon,
            args: f.args.trim(),
            working_dir: f.workingDir.trim(),
          })
        : mainStore.getState().addCompanion(newCompanionOf(f)),
    confirmRemoval: (c) => `Remove "${c.name}"? It will be removed from every game it's assigned to.`,
    remove: (c) => mainStore.getState().deleteCompanion(c.id),
    onClose,
  });

  const browse = () =>
    browseProgram(
      (path) => setForm((f) => ({ ...f, path, name: f.name === "" ? nameFromExePath(path) : f.name })),
      (icon) => set({ icon }),
    );

  return (
    <EditorPanel title={companion ? "Edit companion" : "New companion"} subtitle={companion?.exe_path} {...panel}>
      <IdentitySection icon={form.icon} namePlaceholder="Crew Chief" {...bind("name")}>
        <TextField label="Icon" hint="emoji or path" placeholder="📻" maxLength={4} {...bind("icon")} />
      </IdentitySection>

      <Section label="Executable">
        <div class="flex flex-col gap-3">
          <ProgramPathField placeholder="~/.wine/drive_c/Program Files/…" {...bind("path")} onBrowse={() => void browse()} />
          <TextField label="Arguments" hint="optional" placeholder="--minimized --no-update" {...bind("args")} />
          <TextField label="Working dir" hint="optional" placeholder="defaults to executable dir" {...bind("workingDir")} />
        </div>
      </Section>
    </EditorPanel>
  );
}
