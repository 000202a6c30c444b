import type { ComponentChildren, JSX } from "preact";
import { joinClasses } from "../lib/classes";

export type LabelLevel = "micro" | "small" | "standard";

const levels: Record<LabelLevel, string> = {
  micro: "text-10 tracking-[0.08em]",
  small: "text-11 tracking-[0.06em]",
  standard: "text-12 tracking-[0.04em]",
};

const notColours = new Set([
  "text-left", "text-center", "text-right", "text-justify", "text-start", "text-end",
  "text-wrap", "text-nowrap", "text-balance", "text-pretty", "text-ellipsis", "text-clip",
  "text-xs", "text-sm", "text-base", "text-lg", "text-xl",
]);

/** True when the classes name a text colour of their own (text-fg, text-[var(--x)], …). */
export function hasTextColour(className: string | undefined): boolean {
  if (!className) return false;
  return className.split(/\s+/).some((c) => {
    const bare = c.replace(/^.*:/, "").replace(/^!/, "");
    if (!bare.startsWith("text-") || notColours.has(bare)) return false;
    const rest = bare.slice(5);
    if (/^\d/.test(rest) || /^\d?xl$/.test(rest)) return false; // sizes
    if (rest.startsWith("[")) return !/^\[(\d|calc|length:)/.test(rest);
    return true;
  });
}

export interface LabelProps {
  children?: ComponentChildren;
  level?: LabelLevel;
  className?: string;
  as?: keyof JSX.IntrinsicElements;
  muted?: boolean;
}

/** An uppercase label of medium weight; a colour class in className replaces its own. */
export function Label({ children, level = "small", className, as = "span", muted = true }: LabelProps) {
  const Tag = as as "span";
  const colour = hasTextColour(className) ? undefined : muted ? "text-fg-mute" : "text-fg";
  return (
    <Tag class={joinClasses("uppercase font-medium leading-none", levels[level], colour, className)}>{children}</Tag>
  );
}
