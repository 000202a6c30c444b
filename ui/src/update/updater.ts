// The page's side of self-update: the shell's updater plugin finds, verifies
// and installs a release; this module only drives it and reports.
import { api, errorText } from "../api";
import { Channel, invokeCommand } from "../shell/bridge";

/** The plugin's description of a release; `rid` is its handle for installing. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; version: string; update: UpdateHandle }
  | { kind: "up-to-date" }
  | { kind: "error"; message: string };

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export type ProgressReport = (downloaded: number, total: number | undefined) => void;

export const AUTO_CHECK_DELAY_MS = 5000;
export const SNOOZE_MS = 86_400_000;

export function nowIso(): string {
  return new Date().toISOString();
}

/** One check; never fails: a failure becomes the "error" status with its text. */
export async function checkForUpdate(): Promise<UpdateStatus> {
  try {
    const update = await invokeCommand<UpdateHandle | null>("plugin:updater|check", {});
    if (update) return { kind: "available", version: update.version, update };
    return { kind: "up-to-date" };
  } catch (error) {
    return { kind: "error", message: errorText(error) };
  }
}

/** Downloads and installs the release, reporting progress, then restarts the program. */
export async function installUpdate(update: UpdateHandle, onProgress?: ProgressReport): Promise<void> {
  let downloaded = 0;
  let total: number | undefined;
  const onEvent = new Channel<DownloadEvent>((message) => {
    if (message.event === "Started") {
      const length = message.data?.contentLength;
      total = typeof length === "number" ? length : undefined;
      onProgress?.(0, total);
    } else if (message.event === "Progress") {
      downloaded += message.data.chunkLength;
      onProgress?.(downloaded, total);
    }
  });
  await invokeCommand("plugin:updater|download_and_install", { rid: update.rid, onEvent });
  await invokeCommand("plugin:process|restart");
}

/** Whether the automatic check may run now; never fails. */
export async function shouldAutoCheck(): Promise<boolean> {
  let settings: Record<string, string>;
  try {
    settings = await api.getSettings();
  } catch {
    return false;
  }
  if (settings.auto_check_updates === "false") return false;
  const snoozed = settings.update_snoozed_until;
  if (snoozed) {
    const until = Date.parse(snoozed);
    if (!Number.isNaN(until) && until > Date.now()) return false;
  }
  return true;
}

/** Stores the time of a check that ran; a failed write is ignored. */
export async function stampLastCheck(): Promise<void> {
  try {
    await api.updateSetting("last_update_check", nowIso());
  } catch {
    // The next check stamps again.
  }
}

/** "YYYY-MM-DD HH:MM" in UTC; text that is no time is shown as it stands. */
export function formatLastChecked(stored: string): string {
  const time = Date.parse(stored);
  if (Number.isNaN(time)) return stored;
  return new Date(time).toISOString().slice(0, 16).replace("T", " ");
}

/** Percent of the download, known only while a total above 0 is known. */
export function downloadPercent(downloaded: number, total: number | undefined): number | undefined {
  if (total === undefined || !(total > 0)) return undefined;
  return Math.min(100, Math.round((downloaded / total) * 100));
}
