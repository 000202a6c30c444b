// How the main area lays out at its width: which of its parts take their
// narrow layout, and whether an open editor stands beside it or covers it.
//
// The widths are those of the parts' contents at the current text size and
// density: a width is a number of spacing steps (3.25 px times the density)
// plus text (px at the default text size, times the text size), plus fixed px.
// Columns whose labels outgrow their spacing widths at a large text size
// widen to the text: the tables take these widths from `columnWidths`.
import { useLayoutEffect, useState } from "preact/hooks";

/** Measures of the current appearance: one spacing step in px, and the text size's multiplier. */
export interface Units {
  step: number;
  text: number;
}

export const unitsOf = (textMult: number, spaceMult: number): Units => ({ step: 3.25 * spaceMult, text: textMult });

type Width = (u: Units) => number;

// The scroll bar of the area the tabs' and the settings' contents scroll in (index.css).
const scrollBar = 6;

// Table columns that keep their spacing widths unless their text needs more.
const delayColumn: Width = ({ step, text }) => Math.max(16 * step, 2 * step + 37 * text);
const statusColumn: Width = ({ step, text }) => Math.max(20 * step, 4 * step + 44 * text);
const durationColumn: Width = ({ step, text }) => Math.max(20 * step, 60 * text);
const compColumn: Width = ({ step, text }) => Math.max(12 * step, 34 * text);
const stateColumn: Width = ({ step, text }) => Math.max(12 * step, 39 * text);

// 28 characters of a long name in the header's 18 px semibold, with the ellipsis.
const headerName: Width = ({ text }) => 294 * text;
// The header's figures: three with their gaps and two dividers; without the session count.
const headerFigures: Width = ({ step, text }) => 16.5 * step + 2 + 211 * text;
const headerFiguresShort: Width = ({ step, text }) => 9 * step + 1 + 163 * text;

// A companion row with only the columns that never give way: its edge, the
// handle, the icon, the name (by default as wide as its label), the status
// and two buttons.
const companionRow = (u: Units, name = 71 * u.text) => scrollBar + 28.5 * u.step + name + statusColumn(u);
// The room a companion's name keeps before the columns beside it give way.
const companionName: Width = ({ text }) => 130 * text;
// A session row with only its date, duration and state, and its sides.
const sessionRow: Width = (u) => scrollBar + 14 * u.step + 70 * u.text + durationColumn(u) + stateColumn(u);
// The time of day beside the date.
const sessionTime: Width = ({ step, text }) => 2 * step + 30 * text;

/** The widths of those columns as the tables' style (main's custom properties, in px). */
export function columnWidths(u: Units): Record<string, string> {
  const px = (w: Width) => `${Math.round(w(u) * 100) / 100}px`;
  return {
    "--col-delay": px(delayColumn),
    "--col-status": px(statusColumn),
    "--col-duration": px(durationColumn),
    "--col-comp": px(compColumn),
    "--col-state": px(stateColumn),
  };
}

/**
 * Below each width, a part of the main area takes its narrow layout; the
 * names are the words of the main area's `data-narrow` (styles/index.css).
 */
export const narrowBelow: Record<string, Width> = {
  // The game header in one row: the icon, a name of four characters' width
  // at least, the figures and the gear.
  header: ({ step, text }) => 42.5 * step + 28 + (72 + 230) * text,
  // A long name keeps room for 28 characters: first without the session
  // count, then with the figures under it (GameHeader says which names are long).
  "header-sess": (u) => 26 * u.step + 28 + headerName(u) + headerFigures(u),
  "header-long": (u) => 26 * u.step + 28 + headerName(u) + headerFiguresShort(u),
  // Under the name, the figures and the gear on one line.
  "header-figures": (u) => 16 * u.step + headerFigures(u),
  // The tabs with their full space at their sides.
  tabs: ({ step, text }) => 20 * step + 133 * text,
  // The tables' rows stay one line: below each width one more column of
  // the least weight gives way, so that a companion's name keeps room for
  // some 16 characters, and the date its whole text.
  // Companions: auto-close first, then the position, then the delay.
  "table-ac": (u) => companionRow(u, companionName(u)) + 8 * u.step + 8 * u.step + delayColumn(u),
  "table-position": (u) => companionRow(u, companionName(u)) + 8 * u.step + delayColumn(u),
  "table-delay": (u) => companionRow(u, companionName(u)) + delayColumn(u),
  // Sessions: the position first, then the companions launched, then the time of day.
  "sessions-position": (u) => sessionRow(u) + 13 * u.step + compColumn(u) + 3 * u.step + sessionTime(u),
  "sessions-comp": (u) => sessionRow(u) + compColumn(u) + 3 * u.step + sessionTime(u),
  "sessions-time": (u) => sessionRow(u) + sessionTime(u),
  // The sessions' four figures in one row, then two by two, then one under the other.
  stats: ({ step, text }) => scrollBar + 32 * step + 3 + 400 * text,
  "stats-column": ({ step, text }) => scrollBar + 16 * step + 1 + 200 * text,
  // The week's day names apart.
  chart: ({ step, text }) => scrollBar + 8 * step + 20 + 175 * text,
  // The settings' sections beside their names: the names' column and the widest row of a
  // section, the update check's button with a few words of its answer beside it.
  settings: ({ step, text }) => scrollBar + 56 * step + Math.max(30 * step + 8 + 53 * text, 8 * step + 2 + 292 * text),
};

/**
 * The narrowest main area whose view lays out, each part in its narrow
 * layout: the game header's first line, the tabs, the tables' rows in one line;
 * with the settings screen shown, its rows too. An editor that would leave
 * the main area narrower covers it.
 */
export const mainMinWidth = (u: Units, settingsShown = true): number =>
  settingsShown ? Math.max(gameViewMinWidth(u), settingsMinWidth(u)) : gameViewMinWidth(u);

const gameViewMinWidth: Width = (u) =>
  Math.max(
    // Icon, a name of four characters' width, the gear.
    22 * u.step + 28 + 72 * u.text,
    // The two tabs, with less space at their sides.
    12 * u.step + 133 * u.text,
    // The tables' rows with every column that gives way gone.
    companionRow(u),
    sessionRow(u),
  );

// The text sizes' row of the Appearance section, the update check's button.
const settingsMinWidth: Width = (u) =>
  Math.max(scrollBar + 38 * u.step + 8 + 53 * u.text, scrollBar + 14 * u.step + 2 + 127 * u.text);

/** The editor panel's width (SidePanel). */
export const panelWidth: Width = ({ step }) => 80 * step;

export interface MainLayout {
  /** The open editor covers the main area. */
  sheet: boolean;
  /** The parts of the main area in their narrow layout, space-separated. */
  narrow: string;
}

/**
 * The layout of a main area with `areaWidth` px for itself and an open
 * editor, showing the settings screen or a game.
 */
export function mainLayout(areaWidth: number, panelOpen: boolean, u: Units, settingsShown = false): MainLayout {
  // Not measured yet (or not laid out): as wide as it likes.
  if (!(areaWidth > 0)) return { sheet: false, narrow: "" };
  const beside = areaWidth - panelWidth(u);
  const sheet = panelOpen && beside < mainMinWidth(u, settingsShown);
  const width = panelOpen && !sheet ? beside : areaWidth;
  const narrow = Object.keys(narrowBelow)
    .filter((part) => width < narrowBelow[part](u))
    .join(" ");
  return { sheet, narrow };
}

/**
 * The main area's layout, following the width of the element that `ref`
 * is given to: the main area and the editor together.
 */
export function useMainLayout(
  panelOpen: boolean,
  u: Units,
  settingsShown: boolean,
): MainLayout & { ref: (el: HTMLElement | null) => void } {
  const [area, setArea] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!area) return;
    setWidth(area.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(area.clientWidth));
    observer.observe(area);
    return () => observer.disconnect();
  }, [area]);
  return { ...mainLayout(width, panelOpen, u, settingsShown), ref: setArea };
}
