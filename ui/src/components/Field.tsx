import type { ComponentChildren } from "preact";
import { Label } from "./Label";

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  children?: ComponentChildren;
}

/** A labelled row for one input: label (and a lower-case hint at the right) above it. */
export function Field({ label, hint, children }: FieldProps) {
  return (
    <div class="flex flex-col gap-1.5">
      <div class="flex items-baseline justify-between">
        <Label level="micro">{label}</Label>
        {hint !== undefined && hint !== null && hint !== "" && (
          <span class="text-10 text-fg-ghost lowercase">{hint}</span>
        )}
      </div>
      {children}
    </div>
  );
}
