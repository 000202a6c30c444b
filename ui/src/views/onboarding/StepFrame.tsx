import type { ComponentChildren } from "preact";
import { Label } from "../../components";

export interface StepFrameProps {
  heading: string;
  subheading: string;
  sectionLabel: ComponentChildren;
  action?: ComponentChildren;
  children?: ComponentChildren;
}

export function StepFrame({ heading, subheading, sectionLabel, action, children }: StepFrameProps) {
  return (
    <div class="mx-auto w-full max-w-[624px] px-6 py-8 flex flex-col gap-6">
      <div class="flex flex-col gap-2">
        <h2 class="text-20 font-medium text-fg tracking-[-0.025em]">{heading}</h2>
        <p class="text-12 text-fg-mute leading-[1.625] max-w-[65ch]">{subheading}</p>
      </div>
      <div class="flex flex-col gap-2">
        <div class="flex items-center gap-3">
          <Label level="micro">{sectionLabel}</Label>
          <div class="h-px flex-1 bg-rule" />
          {action}
        </div>
        {children}
      </div>
    </div>
  );
}
