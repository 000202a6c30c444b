// A stand-in for the program behind the real bridge (src/shell/bridge.ts):
// it answers the page's messages as the program does, with the JSON
// envelope, and pushes events through window.__TOVRIN_IPC__.
//
//   const program = installFakeProgram({ get_games: () => [game] });
//   program.emit("game-started", { game_id: 1 });
//   program.uninstall();
//
// Commands without an answer get "Command {name} not found", as the program
// answers them.

import { installProgramRelay } from "./programRelay";

type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeProgram {
  /** Sends an event to every subscription of that name; answers how many got it. */
  emit(event: string, payload?: unknown): number;
  /** Live subscriptions, by event name. */
  subscriptions(): string[];
  /** Requests received so far, by command name. */
  readonly received: Map<string, number>;
  uninstall(): void;
}

export function installFakeProgram(answers: Record<string, Answer>): FakeProgram {
  const subscriptions = new Map<number, { event: string; handler: number }>();
  const received = new Map<string, number>();
  let nextEventId = 1;
  const commands: Record<string, Answer> = {
    "plugin:event|listen": (args) => {
      const id = nextEventId++;
      subscriptions.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    },
    "plugin:event|unlisten": (args) => {
      subscriptions.delete(Number(args.eventId));
      return null;
    },
    ...answers,
  };
  window.__TOVRIN_INTERNALS__ ??= { invokeKey: "key", label: "main" };
  const uninstall = installProgramRelay({
    async tovrin(message: string) {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      received.set(cmd, (received.get(cmd) ?? 0) + 1);
      const answer = commands[cmd];
      if (!answer) return JSON.stringify({ ok: false, error: `Command ${cmd} not found` });
      try {
        return JSON.stringify({ ok: true, value: (await answer(args)) ?? null });
      } catch (error) {
        return JSON.stringify({ ok: false, error });
      }
    },
  });
  return {
    emit(event, payload = null) {
      let delivered = 0;
      for (const [id, s] of [...subscriptions]) {
        if (s.event !== event) continue;
        window.__TOVRIN_IPC__?.dispatch(s.handler, { event, id, payload });
        delivered++;
      }
      return delivered;
    },
    subscriptions: () => [...subscriptions.values()].map((s) => s.event),
    received,
    uninstall,
  };
}
