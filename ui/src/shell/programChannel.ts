// How the page's messages reach the program. The program's message handlers
// live in a script world the page cannot enter, with a relay there that only
// the page's own top document has (src/shell/page/page_bridge.h): the page
// dispatches a "tovrin-post" event on its document, {to, id, text} as JSON
// text, and the relay answers with a "tovrin-reply" event, {id, reply}. A
// frame inside the page has a document of its own and reaches none of it.

/** The program's two handlers: requests with an answer, and the page's kept state. */
export type ProgramHandler = "tovrin" | "tovrinKeep";

const waiting = new Map<number, (reply: unknown) => void>();
let nextId = 1;

if (typeof document !== "undefined") {
  document.addEventListener("tovrin-reply", (event) => {
    let answer: { id?: unknown; reply?: unknown };
    try {
      answer = JSON.parse(String((event as CustomEvent).detail));
    } catch {
      return;
    }
    if (typeof answer?.id !== "number") return;
    const resolve = waiting.get(answer.id);
    waiting.delete(answer.id);
    resolve?.(answer.reply);
  });
}

function post(to: ProgramHandler, id: number, text: string): void {
  document.dispatchEvent(new CustomEvent("tovrin-post", { detail: JSON.stringify({ to, id, text }) }));
}

/** Sends `text` to the "tovrin" handler; resolves with its reply (never, for a message the program drops). */
export function request(text: string): Promise<unknown> {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    post("tovrin", id, text);
  });
}

/** Sends `text` to a handler that gives no answer. */
export function tell(to: ProgramHandler, text: string): void {
  post(to, nextId++, text);
}
