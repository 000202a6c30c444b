import type { Companion, NewCompanion } from "../../api";
import { Section } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { nameFromExePath } from "../game/format";
import { browseProgram } from "./browse";
import { EditorPanel, IdentitySection, ProgramPathField, TextField, useEditorForm } from "./editorForm";

export interface CompanionEditorProps {
  companion?: Companion;
  onClose: () => void;
}

interface CompanionForm {
  name: string;
  path: string;
  icon: string;
  args: string;
  workingDir: string;
}

function formOf(companion?: Companion): CompanionForm {
  return {
    name: companion?.name ?? "",
    path: companion?.exe_path ?? "",
    icon: companion?.icon ?? "🔧",
    args: companion?.args ?? "",
    workingDir: companion?.working_dir ?? "",
  };
}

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
  const { form, set, setForm, saving, nameInput, commit } = useEditorForm(companion, formOf, onClose);
  const valid = form.name.trim() !== "" && form.path.trim() !== "";

  const save = () => {
    if (!valid || saving) return;
    void commit(() =>
      companion
        ? mainStore.getState().updateCompanion({
            ...companion,
            name: form.name.trim(),
            exe_path: form.path.trim(),
            icon: form.icon,
            args: form.args.trim(),
            working_dir: form.workingDir.trim(),
          })
        : mainStore.getState().addCompanion(newCompanionOf(form)),
    );
  };

  const remove = () => {
    if (!companion || !window.confirm(`Remove "${companion.name}"? It will be removed from every game it's assigned to.`)) return;
    void commit(() => mainStore.getState().deleteCompanion(companion.id));
  };

  const browse = () =>
    browseProgram(
      (path) => setForm((f) => ({ ...f, path, name: f.name === "" ? nameFromExePath(path) : f.name })),
      (icon) => set({ icon }),
    );

  return (
    <EditorPanel
      title={companion ? "Edit companion" : "New companion"}
      subtitle={companion?.exe_path}
      canSave={valid}
      saving={saving}
      onSave={save}
      onRemove={companion ? remove : undefined}
      onClose={onClose}
    >
      <IdentitySection
        icon={form.icon}
        name={form.name}
        namePlaceholder="Crew Chief"
        nameInput={nameInput}
        onName={(name) => set({ name })}
      >
        <TextField
          label="Icon"
          hint="emoji or path"
          placeholder="📻"
          maxLength={4}
          value={form.icon}
          onValue={(icon) => set({ icon })}
        />
      </IdentitySection>

      <Section label="Executable">
        <div class="flex flex-col gap-3">
          <ProgramPathField
            placeholder="C:\..."
            value={form.path}
            onValue={(path) => set({ path })}
            onBrowse={() => void browse()}
          />
          <TextField
            label="Arguments"
            hint="optional"
            placeholder="--minimized --no-update"
            value={form.args}
            onValue={(args) => set({ args })}
          />
          <TextField
            label="Working dir"
            hint="optional"
            placeholder="defaults to executable dir"
            value={form.workingDir}
            onValue={(workingDir) => set({ workingDir })}
          />
        </div>
      </Section>
    </EditorPanel>
  );
}
