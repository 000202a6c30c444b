import { Button, Label } from "../components";
import type { UpdateStatus } from "./updater";

export interface UpdateStatusLineProps {
  status: UpdateStatus;
  onInstall: () => void;
}

/** The About section's result beside its check button. */
export function UpdateStatusLine({ status, onInstall }: UpdateStatusLineProps) {
  switch (status.kind) {
    case "up-to-date":
      return (
        <Label level="small" className="text-status-run">
          Up to date
        </Label>
      );
    case "available":
      return (
        <Button variant="primary" size="md" onClick={onInstall}>
          {`Install v${status.version}`}
        </Button>
      );
    case "error":
      return (
        // Beside the check button the text wraps; the button keeps its one line.
        <Label level="small" className="min-w-0 break-words leading-snug text-status-err">
          {status.message}
        </Label>
      );
    default:
      return null;
  }
}
