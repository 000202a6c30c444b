import { formatDuration } from "../../lib/format";

/** Hours as "12H 18M"; below three minutes' worth rounding it reads "0H 00M". */
export function formatHoursMinutes(hours: number): string {
  if (!(hours >= 0.05)) return "0H 00M";
  const total = Math.round(hours * 60);
  return `${Math.floor(total / 60)}H ${String(total % 60).padStart(2, "0")}M`;
}

export function formatMinutes(minutes: number): string {
  if (!(minutes >= 1)) return "0M";
  return `${Math.round(minutes)}M`;
}

/** A finished session's length in capitals ("2H 30M"), or "— —" without one. */
export function formatSessionDuration(secs: number | null | undefined): string {
  if (secs == null || !(secs > 0)) return "— —";
  return formatDuration(secs).toUpperCase();
}
