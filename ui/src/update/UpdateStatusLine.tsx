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
        // Beside the check button while there is room for a few words, else under it. It
        // wraps between words only: a host name or a path stays whole unless a line is too
        // short for it.
        <Label level="small" className="min-w-0 flex-[1_1_15em] leading-snug text-status-err">
          {status.message.split(/(\s+)/).map((part, i) =>
            i % 2 === 1 ? part : (
              <span key={i} class="inline-block max-w-full break-words">
                {part}
              </span>
            ),
          )}
        </Label>
      );
    default:
      return null;
  }
}
