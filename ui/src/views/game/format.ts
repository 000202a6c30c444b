/** The now-playing clock: "01:05" under an hour, "1:02:05" from one hour on. */
export function formatClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(rest)}` : `${two(m)}:${two(rest)}`;
}

/** Whole seconds from a start in Unix milliseconds to now, never negative. */
export function elapsedSeconds(nowMs: number, startMs: number | null | undefined): number {
  if (startMs == null) return 0;
  return Math.max(0, Math.floor((nowMs - startMs) / 1000));
}

/** Header figures: hours with one decimal and "H" ("12.3H"). */
export function formatHeaderHours(hours: number): string {
  return `${hours.toFixed(1)}H`;
}

/** The bar's tint; only a six-digit hex colour makes a valid eight-digit one. */
export function barTint(color: string): string | undefined {
  if (!/^#[0-9a-fA-F]{6}$/.test(color)) return undefined;
  return `linear-gradient(to right, ${color}1a, transparent 60%)`;
}

/** A typed delay: the leading base-10 digits; no number or a negative one is 0. */
export function parseDelay(text: string): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) || n < 0 ? 0 : n;
}
