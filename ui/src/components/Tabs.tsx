import type { ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";

export interface TabsProps<T extends string> {
  tabs: readonly T[];
  selected: T;
  onSelect: (id: T) => void;
  /** Size of the strip. */
  className?: string;
  /** Size and type of each tab. */
  tabClassName: string;
  /** Where the selected tab's underline starts and ends. */
  underlineInset: string;
  /** What a tab shows; its id where not given. */
  label?: (id: T) => ComponentChildren;
}

// Each tab is a plain button, so the keyboard reaches and picks it as it
// does any other button of the page.
export function Tabs<T extends string>({ tabs, selected, onSelect, className, tabClassName, underlineInset, label }: TabsProps<T>) {
  return (
    <div role="tablist" class={joinClasses("flex shrink-0 border-b border-rule", className)}>
      {tabs.map((id) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={selected === id}
          onClick={() => onSelect(id)}
          class={joinClasses(
            "relative transition-colors duration-120",
            tabClassName,
            selected === id ? "text-fg" : "text-fg-faint hover:text-fg-mute",
          )}
        >
          {label ? label(id) : id}
          {selected === id && <span class={joinClasses("absolute bottom-0 h-[2px] bg-stamp", underlineInset)} />}
        </button>
      ))}
    </div>
  );
}
