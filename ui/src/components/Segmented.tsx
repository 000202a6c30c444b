import type { ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";

export interface SegmentedOption<T extends string> {
  id: T;
  label: ComponentChildren;
}

export interface SegmentedProps<T extends string> {
  value: T;
  options: SegmentedOption<T>[];
  onChange: (id: T) => void;
}

/** A row of options; a click always reports its option, the selected one too. */
export function Segmented<T extends string>({ value, options, onChange }: SegmentedProps<T>) {
  return (
    <div class="inline-flex border border-rule-strong rounded-tight overflow-hidden">
      {options.map((option, index) => {
        const selected = option.id === value;
        return (
          <button
            key={option.id}
            type="button"
            aria-pressed={selected}
            onClick={() => onChange(option.id)}
            class={joinClasses(
              "px-3 h-7 text-11 uppercase font-medium tracking-[0.04em] transition-colors duration-120",
              index > 0 && "border-l border-rule-strong",
              selected ? "bg-stamp text-stamp-on" : "bg-transparent text-fg-mute hover:text-fg hover:bg-bg-row",
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
