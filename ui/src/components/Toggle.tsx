import type { ComponentChildren } from "preact";
import { Switch } from "./Switch";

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
      <Switch checked={checked} onClick={() => onChange(!checked)} label={label} className="mt-[2px]" />
      {(label || description) && (
        <span class="flex flex-col gap-[2px] leading-tight">
          {label && <span class="text-12 font-medium text-fg">{label}</span>}
          {description && <span class="text-10 text-fg-mute">{description}</span>}
        </span>
      )}
    </label>
  );
}
