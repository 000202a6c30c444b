// The look from the appearance settings: theme, text size and density.
//
// One appearance state is shared by every use of the hook, so a system
// colour-scheme change re-applies what the user chose last, not the values a
// hook read when it mounted. Each mount still re-reads the stored settings.
import { useEffect } from "preact/hooks";
import { create } from "zustand";
import { api, type Settings } from "../api";
import { keep, keptValue } from "../shell/keptState";

export type Theme = "dark" | "light" | "system";
export type FontSize = "xsmall" | "small" | "medium" | "large" | "xlarge";

export const fontSizeMultipliers: Record<FontSize, number> = {
  xsmall: 0.8,
  small: 0.9,
  medium: 1,
  large: 1.15,
  xlarge: 1.3,
};

/** The density's multiplier of the spacing step: 1 compact, this spacious. */
export const spaciousMultiplier = 1.3;

/** The text size's multiplier: 1 for an unknown size. */
export function textMultiplier(fontSize: FontSize): number {
  return Object.prototype.hasOwnProperty.call(fontSizeMultipliers, fontSize) ? fontSizeMultipliers[fontSize] : 1;
}

const lightQuery = "(prefers-color-scheme: light)";

export function normaliseTheme(value: string | undefined): Theme {
  return value === "light" || value === "system" ? value : "dark";
}

export function normaliseFontSize(value: string | undefined): FontSize {
  return value !== undefined && Object.prototype.hasOwnProperty.call(fontSizeMultipliers, value)
    ? (value as FontSize)
    : "medium";
}

/** Compact unless the stored value is exactly "spacious" (the seed "false" means compact). */
export function normaliseCompact(value: string | undefined): boolean {
  return value !== "spacious";
}

function mediaQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(lightQuery) : null;
}

export function applyAppearance(theme: Theme, fontSize: FontSize, compact: boolean): void {
  const resolved = theme === "system" ? (mediaQuery()?.matches ? "light" : "dark") : theme;
  const root = document.documentElement;
  root.setAttribute("data-theme", resolved);
  root.style.setProperty("--text-mult", String(textMultiplier(fontSize)));
  root.style.setProperty("--space-mult", String(compact ? 1 : spaciousMultiplier));
  root.style.removeProperty("zoom");
  document.body?.style.removeProperty("zoom");
}

interface AppearanceState {
  theme: Theme;
  fontSize: FontSize;
  compactMode: boolean;
}

const isAppearance = (value: unknown): value is AppearanceState =>
  typeof value === "object" && value !== null && "theme" in value && "fontSize" in value && "compactMode" in value;

// The look the last document had, so a page that comes back shows it from its
// first frame; the stored settings are read again all the same.
const keptLook = keptValue("appearance", isAppearance);

export const appearanceStore = create<AppearanceState>()(() =>
  keptLook
    ? {
        theme: normaliseTheme(String(keptLook.theme)),
        fontSize: normaliseFontSize(String(keptLook.fontSize)),
        compactMode: keptLook.compactMode === true,
      }
    : { theme: "dark", fontSize: "medium", compactMode: true },
);
appearanceStore.subscribe((s) => keep("appearance", { theme: s.theme, fontSize: s.fontSize, compactMode: s.compactMode }));

function applyShared(): void {
  const { theme, fontSize, compactMode } = appearanceStore.getState();
  applyAppearance(theme, fontSize, compactMode);
}

if (keptLook) applyShared();

const ignore = () => {};

export function useAppearance() {
  const theme = appearanceStore((s) => s.theme);
  const fontSize = appearanceStore((s) => s.fontSize);
  const compactMode = appearanceStore((s) => s.compactMode);

  useEffect(() => {
    let alive = true;
    api.getSettings().then(
      (settings: Settings) => {
        if (!alive) return;
        appearanceStore.setState({
          theme: normaliseTheme(settings.theme),
          fontSize: normaliseFontSize(settings.font_size),
          compactMode: normaliseCompact(settings.compact_mode),
        });
        applyShared();
      },
      () => {
        if (!alive) return;
        appearanceStore.setState({ theme: "dark", fontSize: "medium", compactMode: true });
        applyShared();
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (theme !== "system") return;
    const query = mediaQuery();
    if (!query) return;
    query.addEventListener("change", applyShared);
    return () => query.removeEventListener("change", applyShared);
  }, [theme]);

  const setFontSize = (id: FontSize) => {
    appearanceStore.setState({ fontSize: id });
    applyShared();
    api.updateSetting("font_size", id).catch(ignore);
  };

  const setCompactMode = (flag: boolean) => {
    appearanceStore.setState({ compactMode: flag });
    applyShared();
    api.updateSetting("compact_mode", flag ? "compact" : "spacious").catch(ignore);
  };

  return { fontSize, compactMode, setFontSize, setCompactMode };
}
