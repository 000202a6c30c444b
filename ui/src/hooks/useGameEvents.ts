import { useEffect } from "preact/hooks";
import type { GameEventPayload, GameStatus } from "../api";
import { listenEvent } from "../shell/bridge";
import { mainStore } from "../stores/mainStore";

const ignore = () => {};

/** Mirrors the monitor's game events into the store as they arrive. */
export function useGameEvents(): void {
  const updateStatus = mainStore((s) => s.updateStatus);
  const handleGameStarted = mainStore((s) => s.handleGameStarted);
  const handleGameStopped = mainStore((s) => s.handleGameStopped);

  useEffect(() => {
    const subscriptions = [
      listenEvent<GameEventPayload>("game-started", (e) => handleGameStarted(e.payload.game_id)),
      listenEvent<GameEventPayload>("game-stopped", (e) => handleGameStopped(e.payload.game_id)),
      listenEvent<GameStatus>("status-update", (e) => updateStatus(e.payload)),
    ];
    // A failed subscription leaves its event unheard; the poll covers it.
    for (const s of subscriptions) s.catch(ignore);
    return () => {
      Promise.all(subscriptions).then((unlisten) => unlisten.forEach((u) => u()), ignore);
    };
  }, [updateStatus, handleGameStarted, handleGameStopped]);
}
