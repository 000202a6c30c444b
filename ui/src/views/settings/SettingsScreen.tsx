import { useEffect, useState } from "preact/hooks";
import { isOneOf, keep, keptValue } from "../../shell/keptState";
import { ArrowLeft, Label, joinClasses, lineStroke } from "../../components";
import { useKeptScroll } from "../../hooks/useKeptScroll";
import { AboutSection } from "../../update/AboutSection";
import { AppearanceSection, BehaviorSection, DataSection } from "./SettingsSections";

export interface SettingsScreenProps {
  onClose: () => void;
}

export type SettingsSectionId = "about" | "appearance" | "behavior" | "data";

export const settingsSections: { id: SettingsSectionId; label: string }[] = [
  { id: "about", label: "About" },
  { id: "appearance", label: "Appearance" },
  { id: "behavior", label: "Behavior" },
  { id: "data", label: "Data" },
];

/** The program's settings, in the main area beside the sidebar. */
export function SettingsScreen({ onClose }: SettingsScreenProps) {
  const [section, setSection] = useState<SettingsSectionId>(
    () => keptValue("settingsSection", isOneOf(settingsSections.map((s) => s.id))) ?? "about",
  );
  const body = useKeptScroll<HTMLDivElement>("settings", section);
  useEffect(() => keep("settingsSection", section), [section]);
  return (
    <div class="h-full min-h-0 flex flex-col">
      <header class="h-12 shrink-0 px-3 flex items-center gap-3 border-b border-rule">
        <button
          type="button"
          aria-label="Close settings"
          onClick={onClose}
          class="h-7 px-2 flex items-center gap-1 text-fg-mute hover:text-fg transition-colors duration-120"
        >
          <ArrowLeft size={12} strokeWidth={lineStroke} />
          <Label level="micro" className="text-current">
            Back
          </Label>
        </button>
        <Label level="micro" className="text-fg">
          Settings
        </Label>
      </header>
      <div class="settings-body flex-1 min-h-0 flex">
        <nav aria-label="Settings sections" class="w-44 shrink-0 border-r border-rule">
          {settingsSections.map((s) => {
            const chosen = s.id === section;
            return (
              <button
                key={s.id}
                type="button"
                aria-current={chosen ? "page" : undefined}
                onClick={() => setSection(s.id)}
                class={joinClasses(
                  "relative w-full h-9 px-4 flex items-center text-12 uppercase font-medium tracking-[0.04em] transition-colors duration-120",
                  chosen ? "text-fg bg-bg-row-on" : "text-fg-mute hover:text-fg hover:bg-bg-row",
                )}
              >
                {chosen && <span aria-hidden="true" class="absolute left-0 top-2 bottom-2 w-[2px] bg-stamp" />}
                {s.label}
              </button>
            );
          })}
        </nav>
        <div ref={body} class="flex-1 min-w-0 overflow-y-auto p-6">
          {section === "about" && <AboutSection />}
          {section === "appearance" && <AppearanceSection />}
          {section === "behavior" && <BehaviorSection />}
          {section === "data" && <DataSection />}
        </div>
      </div>
    </div>
  );
}
