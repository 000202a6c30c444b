import { useEffect, useRef, useState } from "preact/hooks";
import { api, errorText } from "../api";
import { CutText, Download, IconButton, Label, Mono, X, joinClasses, lineStroke } from "../components";
import { downloadPercent, installUpdate, SNOOZE_MS, type UpdateStatus } from "./updater";

export interface UpdateBannerProps {
  status: Extract<UpdateStatus, { kind: "available" }>;
  onDismiss: () => void;
}

interface Progress {
  downloaded: number;
  total: number | undefined;
}

const actionButton =
  "h-5 px-2 rounded-tight text-10 uppercase font-medium tracking-[0.06em] transition-colors duration-120";

/** The strip under the title bar offering a newer release. */
export function UpdateBanner({ status, onDismiss }: UpdateBannerProps) {
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const percent = progress ? downloadPercent(progress.downloaded, progress.total) : undefined;

  const install = async () => {
    setInstalling(true);
    setError(null);
    try {
      await installUpdate(status.update, (downloaded, total) => {
        if (mounted.current) setProgress({ downloaded, total });
      });
    } catch (e) {
      if (!mounted.current) return;
      setError(errorText(e));
      setInstalling(false);
    }
  };

  const later = () => {
    void api.updateSetting("update_snoozed_until", new Date(Date.now() + SNOOZE_MS).toISOString()).catch(() => {});
    onDismiss();
  };

  let label = "Update available";
  if (installing) label = percent !== undefined ? `Downloading ${percent}%` : "Downloading…";

  return (
    <div class="relative shrink-0 bg-stamp text-stamp-on" role="status">
      <div class="h-7 px-3 flex items-center gap-3">
        <Download size={12} strokeWidth={lineStroke} />
        <span class="flex items-baseline gap-1">
          <span class="font-mono text-11 text-stamp-on/70">[</span>
          <Mono className="text-12 font-medium">{`v${status.version}`}</Mono>
          <span class="font-mono text-11 text-stamp-on/70">]</span>
        </span>
        <Label level="micro" className="text-stamp-on">
          {label}
        </Label>
        {error !== null && (
          <CutText text={error} className="text-10 uppercase tracking-[0.04em] text-stamp-on/80" />
        )}
        <div class="flex-1" />
        {!installing && (
          <>
            <button
              type="button"
              class={joinClasses(actionButton, "bg-[oklch(98%_.02_70/.18)] hover:bg-[oklch(98%_.02_70/.28)]")}
              onClick={install}
            >
              Install
            </button>
            <button
              type="button"
              class={joinClasses(actionButton, "bg-transparent hover:bg-[oklch(98%_.02_70/.12)]")}
              onClick={later}
            >
              Later
            </button>
          </>
        )}
        <IconButton
          label="Dismiss"
          className="w-5 h-5 rounded-tight hover:bg-[oklch(98%_.02_70/.12)] transition-colors duration-120"
          onClick={onDismiss}
        >
          <X size={11} strokeWidth={lineStroke} />
        </IconButton>
      </div>
      {installing && percent !== undefined && (
        <div class="absolute left-0 right-0 bottom-0 h-px bg-[oklch(98%_.02_70/.2)]" data-testid="update-progress">
          <div class="h-px bg-stamp-on transition-[width] duration-120" style={{ width: `${percent}%` }} />
        </div>
      )}
    </div>
  );
}
