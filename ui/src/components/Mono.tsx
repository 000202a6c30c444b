import type { ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";
import { padDigits } from "../lib/format";

export interface MonoProps {
  children?: ComponentChildren;
  /** Leading zeros up to this many digits, for whole numbers only. */
  pad?: number;
  className?: string;
}

/** Tabular figures in the mono face. */
export function Mono({ children, pad, className }: MonoProps) {
  const shown = typeof children === "string" || typeof children === "number" ? padDigits(children, pad) : children;
  return (
    <span class={joinClasses("font-mono", className)} style={{ fontFeatureSettings: '"tnum"' }}>
      {shown}
    </span>
  );
}
