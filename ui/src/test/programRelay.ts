// A stand-in for the program's relay to its message handlers
// (src/shell/page/page_bridge.h), speaking the page's side of it
// (src/shell/programChannel.ts): `handlers` get the text of each message, and
// what "tovrin" answers goes back as the relay's reply.
//
//   const uninstall = installProgramRelay({ tovrin: async (text) => JSON.stringify({ ok: true, value: 1 }) });
import type { ProgramHandler } from "../shell/programChannel";

export type RelayHandlers = Partial<Record<ProgramHandler, (text: string) => unknown>>;

export function installProgramRelay(handlers: RelayHandlers): () => void {
  const onPost = (event: Event) => {
    const { to, id, text } = JSON.parse(String((event as CustomEvent).detail)) as { to: ProgramHandler; id: number; text: string };
    const handler = handlers[to];
    if (!handler) return;
    const answer = handler(text);
    if (to !== "tovrin") return;
    void Promise.resolve(answer).then((reply) =>
      document.dispatchEvent(new CustomEvent("tovrin-reply", { detail: JSON.stringify({ id, reply }) })),
    );
  };
  document.addEventListener("tovrin-post", onPost);
  return () => document.removeEventListener("tovrin-post", onPost);
}
