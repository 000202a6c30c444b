import type { ComponentChildren } from "preact";
import { Label } from "./Label";

export interface SectionProps {
  label: ComponentChildren;
  children?: ComponentChildren;
}

/** A column under a ruled header: the label, then a hairline to the row's end. */
export function Section({ label, children }: SectionProps) {
  return (
    <div class="flex flex-col">
      <div class="flex items-center gap-3 mb-2 shrink-0">
        <Label level="micro">{label}</Label>
        <div class="h-px flex-1 bg-rule" />
      </div>
      {children}
    </div>
  );
}
