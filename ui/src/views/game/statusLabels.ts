import type { CompanionStatus, GameStatus } from "../../api";
import type { StatusDotVariant } from "../../components";

export interface StatusLook {
  variant: StatusDotVariant;
  label: string;
  colour: string;
}

export const companionStatusLabels: Record<string, StatusLook> = {
  running: { variant: "run", label: "RUN", colour: "text-status-run" },
  idle: { variant: "idle", label: "IDLE", colour: "text-fg-ghost" },
  error: { variant: "err", label: "ERR", colour: "text-status-err" },
};

/** Why a companion did not start, in a player's words, by the program's reason code. */
export const launchFailureWords: Record<string, string> = {
  not_found: "File not found",
  not_executable: "File is not executable",
  no_wine: "No Wine to run it",
  no_proton: "The Proton build of its prefix was not found",
  refused: "Launch refused",
  sandboxed: "Its game's sandbox could not be entered",
  failed: "Could not start",
};

/**
 * The failure with what the program says is missing (`detail`): the file,
 * the build, the reason, and what would mend it.
 */
const launchFailureWithDetail: Record<string, (detail: string) => string> = {
  not_found: (path) => `File not found: ${path}. Check the companion's program path`,
  not_executable: (path) => `File is not executable: ${path}. Pick the program itself, or make it executable`,
  no_wine: (looked) => `No Wine to run it (looked for ${looked}). Install Wine, e.g. Debian's wine64 package`,
  no_proton: (build) =>
    `${build}, the Proton build of its prefix, was not found. Install it in Steam, or start the game once with it`,
  refused: (reason) => `Launch refused: ${reason}`,
  sandboxed: (reason) => reason,
  failed: (why) => `Could not start: ${why}`,
};

/** The words for a failed start: its reason code's, with the program's detail when it sent one. */
export function launchFailureText(status: CompanionStatus): string {
  const reason = status.error && Object.hasOwn(launchFailureWords, status.error) ? status.error : "failed";
  const detail = status.detail?.trim();
  return detail ? launchFailureWithDetail[reason](detail) : launchFailureWords[reason];
}

/**
 * The status cell's tooltip: stop while running; after a failed start, why,
 * and that a click tries again; launch otherwise.
 */
export function statusTitle(status: CompanionStatus | undefined): string {
  if (status?.status === "running") return "Click to stop";
  if (status?.status !== "error") return "Click to launch";
  return `${launchFailureText(status)}. Click to try again`;
}

/** Any value the program does not send reads as idle. */
export function statusLook(status: CompanionStatus | undefined): StatusLook {
  return (status && Object.hasOwn(companionStatusLabels, status.status) && companionStatusLabels[status.status]) || companionStatusLabels.idle;
}

/** A link's live status within its game's status; none counts as idle. */
export function statusOfCompanion(gameStatus: GameStatus | undefined, companionId: number): CompanionStatus | undefined {
  return gameStatus?.companion_statuses.find((c) => c.companion_id === companionId);
}
