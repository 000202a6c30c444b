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

/** Any value the program does not send reads as idle. */
export function statusLook(status: CompanionStatus | undefined): StatusLook {
  return (status && Object.hasOwn(companionStatusLabels, status.status) && companionStatusLabels[status.status]) || companionStatusLabels.idle;
}

/** A link's live status within its game's status; none counts as idle. */
export function statusOfCompanion(gameStatus: GameStatus | undefined, companionId: number): CompanionStatus | undefined {
  return gameStatus?.companion_statuses.find((c) => c.companion_id === companionId);
}
