import { useEffect, useState } from "preact/hooks";
import { api } from "../../api";
import { Button, Field, FolderOpen, Label, Section, Segmented, Toggle, lineStroke } from "../../components";
import { useAppearance, type FontSize } from "../../hooks/useAppearance";
import { openPath } from "./openPath";

export const fontSizeOptions: { id: FontSize; label: string }[] = [
  { id: "xsmall", label: "XS" },
  { id: "small", label: "S" },
  { id: "medium", label: "M" },
  { id: "large", label: "L" },
  { id: "xlarge", label: "XL" },
];

export type BehaviorKey = "start_with_windows" | "close_to_tray" | "notifications_enabled";

export const behaviorToggles: {
  key: BehaviorKey;
  label: string;
  description: string;
  isOn: (stored: string | undefined) => boolean;
  start: boolean;
}[] = [
  {
    key: "start_with_windows",
    label: "Launch at login",
    description: "Start Tovrin automatically when you sign in.",
    isOn: (v) => v === "true",
    start: false,
  },
  {
    key: "close_to_tray",
    label: "Minimize to tray on close",
    description: "Closing the window keeps Tovrin running in the system tray.",
    isOn: (v) => v !== "false",
    start: true,
  },
  {
    key: "notifications_enabled",
    label: "Show notifications",
    description: "Game-detected and update-ready notifications.",
    isOn: (v) => v !== "false",
    start: true,
  },
];

export function SectionHeading({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div class="flex flex-col gap-1">
      <Label as="h2" level="standard" className="text-fg">
        {title}
      </Label>
      <p class="text-11 text-fg-mute tracking-tight">{subtitle}</p>
    </div>
  );
}

const column = "flex flex-col gap-6 max-w-md";

export function AppearanceSection() {
  const { fontSize, compactMode, setFontSize, setCompactMode } = useAppearance();
  return (
    <div class={column}>
      <SectionHeading title="Appearance" subtitle="Customize the look and feel." />
      <Section label="Display">
        <div class="flex flex-col gap-4">
          <Field label="Font size">
            <Segmented value={fontSize} options={fontSizeOptions} onChange={(id) => setFontSize(id)} />
          </Field>
        </div>
      </Section>
      <Section label="Density">
        <Toggle
          checked={compactMode}
          onChange={(on) => setCompactMode(on)}
          label="Compact mode"
          description="On (default) is the dense paddock layout. Turn off for more breathing room."
        />
      </Section>
      <Section label="Theme">
        <p class="text-10 uppercase tracking-[0.04em] text-fg-ghost">Dark only — Tovrin is built for dim sim rigs.</p>
      </Section>
    </div>
  );
}

type Flags = Record<BehaviorKey, boolean>;

const startFlags = (): Flags =>
  Object.fromEntries(behaviorToggles.map((t) => [t.key, t.start])) as Flags;

export function BehaviorSection() {
  const [flags, setFlags] = useState<Flags>(startFlags);

  useEffect(() => {
    let alive = true;
    api.getSettings().then(
      (settings) => {
        if (!alive) return;
        setFlags(Object.fromEntries(behaviorToggles.map((t) => [t.key, t.isOn(settings[t.key])])) as Flags);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const flip = (key: BehaviorKey, on: boolean) => {
    setFlags((current) => ({ ...current, [key]: on }));
    api.updateSetting(key, on ? "true" : "false").catch(() => {
      setFlags((current) => ({ ...current, [key]: !on }));
    });
  };

  return (
    <div class={column}>
      <SectionHeading title="Behavior" subtitle="How Tovrin runs in the background." />
      <Section label="System">
        <div class="flex flex-col gap-3">
          {behaviorToggles.map((t) => (
            <Toggle
              key={t.key}
              checked={flags[t.key]}
              onChange={(on) => flip(t.key, on)}
              label={t.label}
              description={t.description}
            />
          ))}
        </div>
      </Section>
    </div>
  );
}

export function DataSection() {
  const [folder, setFolder] = useState("");

  useEffect(() => {
    let alive = true;
    api.getAppInfo().then(
      (info) => alive && setFolder(info.data_dir),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div class={column}>
      <SectionHeading title="Data" subtitle="Where Tovrin stores its database and cache." />
      <Section label="Storage">
        <Field label="Data directory">
          <div class="flex items-center gap-1.5">
            <code
              class="flex-1 min-w-0 px-2.5 py-1.5 font-mono text-11 text-fg-mute bg-bg border border-rule rounded-tight whitespace-nowrap overflow-hidden text-ellipsis"
              title={folder || undefined}
            >
              {folder === "" ? "…" : folder}
            </code>
            <Button
              variant="ghost"
              size="md"
              disabled={folder === ""}
              iconLeft={<FolderOpen size={11} strokeWidth={lineStroke} />}
              onClick={() => {
                if (folder !== "") void openPath(folder).catch(() => {});
              }}
            >
              Open
            </Button>
          </div>
        </Field>
      </Section>
    </div>
  );
}
