// A new document of the page as the program starts it after a rest: the
// state the last one kept (window.__TOVRIN_KEPT__), a stand-in of the
// program's "tovrinKeep" handler recording what this one keeps, and the
// module under test imported afresh, so that it reads them at its start.
import { installProgramRelay } from "./programRelay";

let uninstall = () => {};

export async function startDocument<M>(
  previous: Record<string, unknown> | undefined,
  load: () => Promise<M>,
): Promise<{ module: M; sent: string[] }> {
  vi.resetModules();
  const sent: string[] = [];
  window.__TOVRIN_KEPT__ = previous;
  uninstall();
  uninstall = installProgramRelay({ tovrinKeep: (m: string) => sent.push(m) });
  return { module: await load(), sent };
}

/** Ends what startDocument set up. */
export function endDocument(): void {
  delete window.__TOVRIN_KEPT__;
  uninstall();
  uninstall = () => {};
}
