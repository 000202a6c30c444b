import { useEffect, useRef } from "preact/hooks";
import { joinClasses } from "../lib/classes";
import { startPulse } from "./pulseClock";

export type StatusDotVariant = "run" | "err" | "warn" | "idle";

const colours: Record<StatusDotVariant, string> = {
  run: "bg-status-run",
  err: "bg-status-err",
  warn: "bg-status-warn",
  idle: "bg-status-idle",
};

export interface StatusDotProps {
  variant: StatusDotVariant;
  /** Only a running dot pulses. */
  pulse?: boolean;
}

export function StatusDot({ variant, pulse = false }: StatusDotProps) {
  const pulsing = pulse && variant === "run";
  const dot = useRef<HTMLSpanElement>(null);
  useEffect(() => (pulsing && dot.current ? startPulse(dot.current) : undefined), [pulsing]);
  return (
    <span
      ref={dot}
      role="img"
      aria-label={`status: ${variant}`}
      class={joinClasses(
        "inline-block w-[6px] h-[6px] rounded-full shrink-0",
        colours[variant],
        pulsing && "pulse-run",
      )}
    />
  );
}
