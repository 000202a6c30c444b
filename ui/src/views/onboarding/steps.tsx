import { useEffect, useRef, useState } from "preact/hooks";
import { api, type DetectedCompanion, type DetectedGame } from "../../api";
import { Button, CutText, GameIcon, RefreshCw, Toggle, joinClasses } from "../../components";
import { padDigits } from "../../lib/format";
import {
  companionsFor,
  manualCompanion,
  manualGame,
  mergeScannedCompanions,
  mergeScannedGames,
  prefixLabel,
  removeEntry,
  toggleSelected,
  toggleWire,
  wireAll,
  wiredCompanions,
  wireNone,
  type Mapping,
  type Origin,
  type WizardCompanion,
  type WizardGame,
} from "./model";
import {
  ManualEntryForm,
  manualCompanionEntry,
  manualGameEntry,
  type ManualEntry,
  type ManualEntryKind,
} from "./ManualEntryForm";
import { PickItem, PickList } from "./PickList";
import { StepFrame } from "./StepFrame";

type Setter<T> = (update: (current: T) => T) => void;

function ScanButton({ scanning, onScan }: { scanning: boolean; onScan: () => void }) {
  return (
    <Button
      variant="ghost"
      size="sm"
      disabled={scanning}
      onClick={onScan}
      iconLeft={<RefreshCw size={11} strokeWidth={2} className={scanning ? "animate-spin" : undefined} />}
    >
      {scanning ? "Scanning" : "Rescan"}
    </Button>
  );
}

/**
 * The scanning and scanned flags of one showing of a step. The step scans by
 * itself when shown with an empty list, until a scan of this showing ended; it
 * is in its scanning state from its first frame, before that scan is sent.
 */
function useScan<T>(empty: boolean, run: () => Promise<T>, apply: (answer: T) => void) {
  const [scanning, setScanning] = useState(empty);
  const [scanned, setScanned] = useState(false);
  const running = useRef(false);
  const scan = () => {
    if (running.current) return;
    running.current = true;
    setScanning(true);
    run().then(apply, () => {}).finally(() => {
      running.current = false;
      setScanning(false);
      setScanned(true);
    });
  };
  useEffect(() => {
    if (empty && !scanned) scan();
  }, [empty, scanned]);
  return { scanning, scan };
}

/** What tells the games step from the companions step: texts, scan, and how entries come in. */
export interface PickStepKind<T, Found> {
  heading: string;
  subheading: string;
  emptyHint: string;
  scan: () => Promise<Found[]>;
  /** The scan's answer merged into the list: entries added by hand and choices kept. */
  mergeScanned: (found: Found[], current: T[]) => T[];
  /** Where an entry lies when its name alone does not tell two apart. */
  placeOf?: (item: T) => string | null;
  /** The entry's second line. */
  secondaryOf: (item: T) => string;
  manualEntry: ManualEntryKind;
  fromManual: (entry: ManualEntry, current: T[]) => T;
}

interface PickEntry {
  key: string;
  name: string;
  icon: string;
  origin: Origin;
  selected: boolean;
}

export const gamesStep: PickStepKind<WizardGame, DetectedGame> = {
  heading: "Add your games",
  subheading:
    "We scanned your drives for installed sim racing titles. Toggle which ones you want Tovrin to manage. You can add more later.",
  emptyHint: "No games detected. Add a custom entry below.",
  scan: () => api.scanInstalledGames(),
  mergeScanned: mergeScannedGames,
  secondaryOf: (g) => g.exePath ?? g.exeName,
  manualEntry: manualGameEntry,
  fromManual: ({ name, exeName, path, icon }, current) =>
    manualGame({ name, exeName, exePath: path === "" ? null : path, icon }, current),
};

export const companionsStep: PickStepKind<WizardCompanion, DetectedCompanion> = {
  heading: "Add your companions",
  subheading:
    "Crew Chief, SimHub, RaceLab, overlays, dashboards — anything that should launch with a game. Pick what you use.",
  emptyHint: "No companions detected. Add a custom entry below.",
  scan: () => api.scanInstalledCompanions(),
  mergeScanned: mergeScannedCompanions,
  placeOf: prefixLabel,
  secondaryOf: (c) => c.exePath,
  manualEntry: manualCompanionEntry,
  fromManual: ({ name, path, icon }, current) => manualCompanion({ name, exePath: path, icon }, current),
};

export interface PickStepProps<T, Found> {
  kind: PickStepKind<T, Found>;
  items: T[];
  setItems: Setter<T[]>;
}

/** A step that scans for entries, lets each be switched on or off, and takes more by hand. */
export function PickStep<T extends PickEntry, Found>({ kind, items, setItems }: PickStepProps<T, Found>) {
  const { scanning, scan } = useScan(
    items.length === 0,
    kind.scan,
    (found) => setItems((current) => kind.mergeScanned(found, current)),
  );
  return (
    <StepFrame
      heading={kind.heading}
      subheading={kind.subheading}
      sectionLabel="Detected on this PC"
      action={<ScanButton scanning={scanning} onScan={scan} />}
    >
      <PickList
        items={items}
        emptyHint={scanning ? "Scanning…" : kind.emptyHint}
        renderItem={(item) => (
          <PickItem
            key={item.key}
            icon={item.icon}
            primary={item.name}
            place={kind.placeOf?.(item) ?? undefined}
            secondary={kind.secondaryOf(item)}
            origin={item.origin}
            selected={item.selected}
            onToggle={() => setItems((current) => toggleSelected(current, item.key))}
            onRemoveCustom={
              item.origin === "custom" ? () => setItems((current) => removeEntry(current, item.key)) : undefined
            }
          />
        )}
      />
      <ManualEntryForm
        kind={kind.manualEntry}
        onAdd={(entry) => setItems((current) => [...current, kind.fromManual(entry, current)])}
      />
    </StepFrame>
  );
}

export interface MappingStepProps {
  /** The selected entries only, in list order. */
  games: WizardGame[];
  companions: WizardCompanion[];
  mapping: Mapping;
  setMapping: Setter<Mapping>;
  applying: boolean;
  error: string | null;
}

/** A switch's second line: where a prefix's companion lies, and its delay. */
function wireDescription(c: WizardCompanion): string | undefined {
  const parts = [prefixLabel(c), c.recommendedDelay > 0 ? `+${c.recommendedDelay}s delay` : null];
  const text = parts.filter((p): p is string => p !== null).join(" · ");
  return text === "" ? undefined : text;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export function MappingStep({ games, companions, mapping, setMapping, applying, error }: MappingStepProps) {
  return (
    <StepFrame
      heading="Wire it up"
      subheading="For each game, pick which companions launch with it. Defaults are everything-on; refine as needed."
      sectionLabel={`${plural(games.length, "game")} · ${plural(companions.length, "companion")}`}
    >
      {error !== null && (
        <div
          role="alert"
          class="mb-4 px-3 py-2 rounded-tight text-11 text-status-err border border-[#f9414466] bg-[#f9414414]"
        >
          {error}
        </div>
      )}
      {applying && (
        <div class="mb-4 px-3 py-2 rounded-tight text-11 text-fg-mute border border-rule-strong bg-bg-panel">
          Saving your setup…
        </div>
      )}
      <div class="flex flex-col gap-3">
        {games.map((g) => {
          // A companion of another game's Proton prefix cannot start with
          // this one, so its card does not offer it.
          const fitting = companionsFor(g, companions);
          const wired = wiredCompanions(mapping, g, companions);
          const allWired = fitting.length > 0 && wired.length === fitting.length;
          return (
            <section key={g.key} class="border border-rule rounded-tight bg-bg-panel" aria-label={g.name}>
              <div class="h-9 px-3 flex items-center justify-between gap-3 border-b border-rule">
                <div class="flex items-center gap-2.5 min-w-0">
                  <GameIcon icon={g.icon} size={20} />
                  <CutText text={g.name} className="text-12 font-medium text-fg" />
                  <span class="shrink-0 whitespace-nowrap font-mono text-10 text-fg-faint">
                    {`${padDigits(wired.length, 2)} / ${padDigits(fitting.length, 2)}`}
                  </span>
                </div>
                <button
                  type="button"
                  class="text-10 tracking-[0.08em] uppercase text-fg-mute hover:text-stamp transition-colors duration-120"
                  onClick={() =>
                    setMapping((current) =>
                      allWired ? wireNone(current, g.key) : wireAll(current, g, companions),
                    )
                  }
                >
                  {allWired ? "None" : "All"}
                </button>
              </div>
              {companions.length === 0 ? (
                <p class="p-3 text-11 text-fg-faint">No companions selected — go back to step 02 to add some.</p>
              ) : fitting.length === 0 ? (
                <p class="p-3 text-11 text-fg-faint">
                  The companions selected lie in other games' Proton prefixes and launch only with those games.
                </p>
              ) : (
                <div class={joinClasses("p-3 grid grid-cols-1 min-[640px]:grid-cols-2 gap-x-4 gap-y-1.5")}>
                  {fitting.map((c) => (
                    <Toggle
                      key={c.key}
                      checked={wired.includes(c)}
                      onChange={() => setMapping((current) => toggleWire(current, g.key, c.key))}
                      label={c.name}
                      description={wireDescription(c)}
                    />
                  ))}
                </div>
              )}
            </section>
          );
        })}
      </div>
    </StepFrame>
  );
}
