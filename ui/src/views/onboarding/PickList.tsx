import type { ComponentChildren } from "preact";
import { CutText, GameIcon, IconButton, Switch, X, joinClasses, lineStroke } from "../../components";
import type { Origin } from "./model";

export interface PickListProps<T> {
  items: T[];
  renderItem: (item: T) => ComponentChildren;
  emptyHint: string;
}

export function PickList<T>({ items, renderItem, emptyHint }: PickListProps<T>) {
  if (items.length === 0) {
    return (
      <div class="border border-dashed border-rule-strong rounded-tight px-4 py-6 text-center text-11 uppercase tracking-[0.08em] text-fg-faint">
        {emptyHint}
      </div>
    );
  }
  return (
    <ul class="border border-rule rounded-tight bg-bg-panel divide-y divide-rule">
      {items.map((item) => renderItem(item))}
    </ul>
  );
}

export interface PickItemProps {
  icon: string;
  primary: string;
  /** Where the entry lies when its name alone does not tell two apart ("Automobilista 2's Proton prefix"). */
  place?: string;
  secondary: string;
  origin: Origin;
  selected: boolean;
  onToggle: () => void;
  onRemoveCustom?: () => void;
}

export function PickItem({ icon, primary, place, secondary, origin, selected, onToggle, onRemoveCustom }: PickItemProps) {
  return (
    <li class="min-h-12 py-0.5 px-3 flex items-center gap-3">
      <Switch
        checked={selected}
        onClick={onToggle}
        label={place ? `Toggle ${primary} in ${place}` : `Toggle ${primary}`}
      />
      <GameIcon icon={icon} size={24} />
      <div class="flex-1 min-w-0 flex flex-col">
        <div class="flex items-center gap-2 min-w-0">
          <CutText text={primary} className={joinClasses("text-12 font-medium", selected ? "text-fg" : "text-fg-faint")} />
          {place && <CutText text={place} className="min-w-0 text-11 text-fg-mute" />}
          {origin === "custom" && (
            <span class="shrink-0 text-9 tracking-[0.1em] uppercase font-medium text-stamp border border-stamp rounded-[1px] px-1">
              Manual
            </span>
          )}
        </div>
        {secondary !== "" && <CutText path text={secondary} className="font-mono text-10 text-fg-faint" />}
      </div>
      {onRemoveCustom && (
        <IconButton
          label="Remove"
          onClick={onRemoveCustom}
          className="w-7 h-7 shrink-0 text-fg-faint hover:text-status-err transition-colors duration-120"
        >
          <X size={13} strokeWidth={lineStroke} />
        </IconButton>
      )}
    </li>
  );
}
