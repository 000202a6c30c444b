/** Seconds as "1h 5m", "2h", "5m" or "59s"; seconds never stand beside minutes or hours. */
export function formatDuration(seconds: number): string {
  const total = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total - hours * 3600) / 60);
  const secs = Math.floor(total - hours * 3600 - minutes * 60);
  if (hours > 0) return minutes > 0 ? `${hours}h ${minutes}m` : `${hours}h`;
  if (minutes > 0) return `${minutes}m`;
  return `${secs}s`;
}

/**
 * Pads a whole number with leading zeros to `pad` digits, the sign kept in
 * front (7 → "07", -5 → "-05"); anything that is not an optional minus and
 * digits comes back unchanged.
 */
export function padDigits(value: string | number, pad: number | undefined): string {
  const text = String(value);
  if (!pad || pad <= 0) return text;
  const match = /^(-?)(\d+)$/.exec(text);
  if (!match) return text;
  return match[1] + match[2].padStart(pad, "0");
}

/** The last component of a path written with "/" or "\" ("C:\\x\\y.exe" → "y.exe"). */
export function lastPathComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** A companion's name from its program path: the file name less ".exe" in any case. */
export function nameFromExePath(path: string): string {
  return lastPathComponent(path).replace(/\.exe$/i, "");
}
