import { useEffect, useState } from "preact/hooks";
import { api, errorText, type AppInfo } from "../api";
import { Button, Label, Mono, Section, Toggle } from "../components";
import { updatesFromSystem } from "../shell/bridge";
import { UpdateStatusLine } from "./UpdateStatusLine";
import { checkForUpdate, formatLastChecked, installUpdate, nowIso, type UpdateStatus } from "./updater";

/** The words of a build whose updates come with the system's packages, in place of the check. */
export const SYSTEM_UPDATES_TEXT = "Updates come with the system's packages.";

/**
 * Settings' "About" tab: the build, a check of its own, the automatic-check
 * switch; where updates come with the system's packages, only that.
 */
export function AboutSection() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [status, setStatus] = useState<UpdateStatus>({ kind: "idle" });
  const [lastCheck, setLastCheck] = useState<string | null>(null);
  const [autoCheck, setAutoCheck] = useState(true);

  useEffect(() => {
    let alive = true;
    api.getAppInfo().then(
      (answer) => alive && setInfo(answer),
      () => {},
    );
    api.getSettings().then(
      (settings) => {
        if (!alive) return;
        setLastCheck(settings.last_update_check ? settings.last_update_check : null);
        setAutoCheck(settings.auto_check_updates !== "false");
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const check = async () => {
    setStatus({ kind: "checking" });
    const result = await checkForUpdate();
    setStatus(result);
    const now = nowIso();
    setLastCheck(now);
    void api.updateSetting("last_update_check", now).catch(() => {});
  };

  const install = async () => {
    if (status.kind !== "available") return;
    try {
      await installUpdate(status.update);
    } catch (e) {
      setStatus({ kind: "error", message: errorText(e) });
    }
  };

  const switchAutoCheck = (on: boolean) => {
    setAutoCheck(on);
    void api.updateSetting("auto_check_updates", on ? "true" : "false").catch(() => {});
  };

  const checking = status.kind === "checking";
  return (
    <div class="flex flex-col gap-6 max-w-[364px]">
      <div class="flex flex-col gap-1">
        <Label as="h2" level="standard" className="text-fg">
          About
        </Label>
        <p class="text-11 text-fg-mute tracking-tight">App information and updates.</p>
      </div>
      <Section label="Build">
        <div class="about-build flex items-center justify-between p-4 border border-rule rounded-tight bg-bg">
          <span class="flex items-baseline gap-1 text-20 font-bold tracking-[0.04em]">
            <span class="text-stamp">TOVR</span>
            <span class="text-fg">IN</span>
          </span>
          <Mono className="text-20 text-fg-mute">{`v${info ? info.version : "…"}`}</Mono>
        </div>
      </Section>
      <Section label="Updates">
        {updatesFromSystem() ? (
          <p class="about-system-updates text-11 text-fg-mute tracking-tight">{SYSTEM_UPDATES_TEXT}</p>
        ) : (
          <div class="flex flex-col gap-3">
            <div class="about-check flex flex-wrap items-center gap-2">
              <Button
                size="md"
                variant={status.kind === "available" ? "stamp" : "ghost"}
                disabled={checking}
                onClick={check}
                className="shrink-0 whitespace-nowrap"
              >
                {checking ? "Checking…" : "Check for updates"}
              </Button>
              <UpdateStatusLine status={status} onInstall={install} />
            </div>
            {lastCheck !== null && (
              <div class="flex flex-wrap items-baseline gap-x-1.5 gap-y-1">
                <Label level="micro">Last checked</Label>
                <Mono className="text-10 text-fg-mute whitespace-nowrap">{formatLastChecked(lastCheck)}</Mono>
              </div>
            )}
            <Toggle
              checked={autoCheck}
              onChange={switchAutoCheck}
              label="Auto-check on launch"
              description="Check for updates 5 seconds after the app starts."
            />
          </div>
        )}
      </Section>
    </div>
  );
}
