import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Companion, NewCompanion } from "../../api";
import { Button, Field, FolderOpen, GameIcon, Section, lineStroke } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { nameFromExePath } from "../game/format";
import { browseProgram } from "./browse";
import { SidePanel } from "./SidePanel";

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
  const [form, setForm] = useState(() => formOf(companion));
  const [saving, setSaving] = useState(false);
  const nameInput = useRef<HTMLInputElement>(null);

  const shown = useRef(companion);
  useLayoutEffect(() => {
    if (shown.current !== companion) {
      shown.current = companion;
      setForm(formOf(companion));
    }
  }, [companion]);

  useEffect(() => {
    if (!companion) nameInput.current?.focus();
  }, [companion]);

  const set = (patch: Partial<CompanionForm>) => setForm((f) => ({ ...f, ...patch }));
  const valid = form.name.trim() !== "" && form.path.trim() !== "";

  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    try {
      if (companion) {
        await mainStore.getState().updateCompanion({
          ...companion,
          name: form.name.trim(),
          exe_path: form.path.trim(),
          icon: form.icon,
          args: form.args.trim(),
          working_dir: form.workingDir.trim(),
        });
      } else {
        await mainStore.getState().addCompanion(newCompanionOf(form));
      }
      onClose();
    } catch {
      // The panel stays open with the input as it was.
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!companion) return;
    if (!window.confirm(`Remove "${companion.name}"? It will be removed from every game it's assigned to.`)) return;
    setSaving(true);
    try {
      await mainStore.getState().deleteCompanion(companion.id);
      onClose();
    } catch {
      // Stays open.
    } finally {
      setSaving(false);
    }
  };

  const browse = () =>
    browseProgram(
      (path) => setForm((f) => ({ ...f, path, name: f.name === "" ? nameFromExePath(path) : f.name })),
      (icon) => set({ icon }),
    );

  return (
    <SidePanel
      title={companion ? "Edit companion" : "New companion"}
      subtitle={companion?.exe_path}
      onSave={() => void save()}
      saveDisabled={!valid || saving}
      saveLabel={saving ? "Saving" : "Save"}
      onDelete={companion ? () => void remove() : undefined}
      deleteLabel="Remove"
      onCancel={onClose}
    >
      <Section label="Identity">
        <div class="flex items-start gap-3">
          <div class="size-12 shrink-0 flex items-center justify-center bg-bg border border-rule rounded-tight">
            <GameIcon icon={form.icon} size={32} />
          </div>
          <div class="flex-1 min-w-0 flex flex-col gap-2.5">
            <Field label="Name">
              <input
                ref={nameInput}
                type="text"
                class="w-full"
                placeholder="Crew Chief"
                value={form.name}
                onInput={(e) => set({ name: e.currentTarget.value })}
              />
            </Field>
            <Field label="Icon" hint="emoji or path">
              <input
                type="text"
                class="w-full"
                placeholder="📻"
                maxLength={4}
                value={form.icon}
                onInput={(e) => set({ icon: e.currentTarget.value })}
              />
            </Field>
          </div>
        </div>
      </Section>

      <Section label="Executable">
        <div class="flex flex-col gap-3">
          <Field label="Path">
            <div class="flex items-center gap-1.5">
              <input
                type="text"
                class="flex-1 min-w-0"
                placeholder="C:\..."
                value={form.path}
                onInput={(e) => set({ path: e.currentTarget.value })}
              />
              <Button variant="ghost" iconLeft={<FolderOpen size={11} strokeWidth={lineStroke} />} onClick={() => void browse()}>
                Browse
              </Button>
            </div>
          </Field>
          <Field label="Arguments" hint="optional">
            <input
              type="text"
              class="w-full"
              placeholder="--minimized --no-update"
              value={form.args}
              onInput={(e) => set({ args: e.currentTarget.value })}
            />
          </Field>
          <Field label="Working dir" hint="optional">
            <input
              type="text"
              class="w-full"
              placeholder="defaults to executable dir"
              value={form.workingDir}
              onInput={(e) => set({ workingDir: e.currentTarget.value })}
            />
          </Field>
        </div>
      </Section>
    </SidePanel>
  );
}
