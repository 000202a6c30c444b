// Calendar dates ("YYYY-MM-DD") are local dates already: their weekday must
// come from the written parts, never from a Date parsed in some time zone
// (new Date("2026-04-15") is UTC midnight, the previous day west of UTC).

/** 0 = Monday … 6 = Sunday, or -1 when the text is no calendar date. */
export function calendarWeekday(date: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return -1;
  const day = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))).getUTCDay();
  return (day + 6) % 7;
}

const shortNames = ["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"];
const initials = ["M", "T", "W", "T", "F", "S", "S"];

export function weekdayShort(date: string): string {
  return shortNames[calendarWeekday(date)] ?? "";
}

export function weekdayInitial(date: string): string {
  return initials[calendarWeekday(date)] ?? "";
}

/**
 * Start times are stored as UTC "YYYY-MM-DD HH:MM:SS"; a bare Date parse would
 * read that as local time. ISO texts with "T" or a trailing "Z" pass unchanged.
 */
export function parseSessionTime(text: string): Date {
  if (text.includes("T") || text.endsWith("Z")) return new Date(text);
  return new Date(text.replace(" ", "T") + "Z");
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local calendar date and time of day of a start time, or null when unreadable. */
export function localDateTime(text: string): { date: string; time: string } | null {
  const d = parseSessionTime(text);
  if (Number.isNaN(d.getTime())) return null;
  return {
    date: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`,
    time: `${two(d.getHours())}:${two(d.getMinutes())}`,
  };
}
