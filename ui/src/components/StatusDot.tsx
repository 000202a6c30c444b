import { joinClasses } from "../lib/classes";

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
  return (
    <span
      role="img"
      aria-label={`status: ${variant}`}
      class={joinClasses(
        "inline-block w-[6px] h-[6px] rounded-full shrink-0",
        colours[variant],
        pulse && variant === "run" && "pulse-run",
      )}
    />
  );
}
