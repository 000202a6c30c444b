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
  failed: "Could not start",
};

/**
 * The status cell's tooltip: stop while running; after a failed start, why,
 * and that a click tries again; launch otherwise.
 */
export function statusTitle(status: CompanionStatus | undefined): string {
  if (status?.status === "running") return "Click to stop";
  if (status?.status !== "error") return "Click to launch";
  const reason = status.error && Object.hasOwn(launchFailureWords, status.error) ? status.error : "failed";
  return `${launchFailureWords[reason]}. Click to try again`;
}

/** Any value the program does not send reads as idle. */
export function statusLook(status: CompanionStatus | undefined): StatusLook {
  return (status && Object.hasOwn(companionStatusLabels, status.status) && companionStatusLabels[status.status]) || companionStatusLabels.idle;
}

/** A link's live status within its game's status; none counts as idle. */
export function statusOfCompanion(gameStatus: GameStatus | undefined, companionId: number): CompanionStatus | undefined {
  return gameStatus?.companion_statuses.find((c) => c.companion_id === companionId);
}
