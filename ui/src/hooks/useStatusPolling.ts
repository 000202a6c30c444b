import { useEffect } from "preact/hooks";
import { api } from "../api";
import { mainStore } from "../stores/mainStore";

const ignore = () => {};

/**
 * Asks for every game's status at once and then every intervalMs, whether or
 * not the previous answer has come; a failed poll waits for the next tick.
 */
export function useStatusPolling(intervalMs = 5000): void {
  const updateStatus = mainStore((s) => s.updateStatus);

  useEffect(() => {
    const poll = () => {
      api.getStatus().then((statuses) => {
        for (const status of statuses) updateStatus(status);
      }, ignore);
    };
    poll();
    const timer = setInterval(poll, intervalMs);
    return () => clearInterval(timer);
  }, [updateStatus, intervalMs]);
}
