import type { ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
  description?: ComponentChildren;
}

/**
 * A switch with its texts inside one label element: a click on the texts
 * activates the switch through the label, so there is one handler only.
 */
export function Toggle({ checked, onChange, label, description }: ToggleProps) {
  return (
    <label class="flex items-start gap-[12px] cursor-pointer select-none">
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={() => onChange(!checked)}
        class={joinClasses(
          "relative shrink-0 mt-[2px] w-[32px] h-[18px] rounded-tight border transition-colors duration-120",
          checked ? "bg-stamp border-stamp" : "bg-transparent border-rule-strong",
        )}
      >
        {/* Offsets count from the border box: 16 px on, 2 px off. */}
        <span
          aria-hidden="true"
          class={joinClasses(
            "absolute top-1/2 -translate-y-1/2 w-[12px] h-[12px] rounded-[1px] transition-all duration-120",
            checked ? "left-[15px] bg-stamp-on" : "left-[1px] bg-fg-mute",
          )}
        />
      </button>
      {(label || description) && (
        <span class="flex flex-col gap-[2px] leading-tight">
          {label && <span class="text-12 font-medium text-fg">{label}</span>}
          {description && <span class="text-10 text-fg-mute">{description}</span>}
        </span>
      )}
    </label>
  );
}
