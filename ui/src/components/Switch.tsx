import { joinClasses } from "../lib/classes";

export interface SwitchProps {
  checked: boolean;
  onClick: () => void;
  /** The accessible name; the switch shows no text of its own. */
  label?: string;
  className?: string;
}

/** The on/off switch itself: a track with a knob that slides to the right when on. */
export function Switch({ checked, onClick, label, className }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onClick}
      class={joinClasses(
        "relative shrink-0 w-[32px] h-[18px] rounded-tight border transition-colors duration-120",
        className,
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
  );
}
