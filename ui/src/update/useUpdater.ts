// The root's update status: one automatic check after start, and one check for
// every "trigger-update-check" the program sends (the tray's menu item); none
// at all where updates come with the system's packages.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { listenEvent, updatesFromSystem } from "../shell/bridge";
import { holdPageAwake } from "../shell/keptState";
import { AUTO_CHECK_DELAY_MS, checkForUpdate, shouldAutoCheck, stampLastCheck, type UpdateStatus } from "./updater";

export type { UpdateStatus, UpdateHandle } from "./updater";

export interface Updater {
  status: UpdateStatus;
  dismissBanner: () => void;
}

export function useUpdater(): Updater {
  const [status, setStatus] = useState<UpdateStatus>({ kind: "idle" });
  const alive = useRef(true);

  const check = useCallback(async (): Promise<UpdateStatus> => {
    setStatus({ kind: "checking" });
    const result = await checkForUpdate();
    if (alive.current) {
      setStatus(result);
      void stampLastCheck();
    }
    return result;
  }, []);

  useEffect(() => {
    if (updatesFromSystem()) return;
    alive.current = true;
    const timer = setTimeout(async () => {
      if (!(await shouldAutoCheck()) || !alive.current) return;
      const result = await checkForUpdate();
      if (!alive.current) return;
      setStatus(result);
      void stampLastCheck();
    }, AUTO_CHECK_DELAY_MS);
    const subscription = listenEvent("trigger-update-check", () => {
      void check();
    });
    return () => {
      alive.current = false;
      clearTimeout(timer);
      subscription.then(
        (unlisten) => unlisten(),
        () => {},
      );
    };
  }, [check]);

  // A check under way, or the update it found, would be lost with the page's process.
  useEffect(
    () => (status.kind === "checking" || status.kind === "available" ? holdPageAwake() : undefined),
    [status.kind],
  );

  const dismissBanner = useCallback(() => setStatus({ kind: "idle" }), []);
  return { status, dismissBanner };
}
