import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../../api";

/** How long typing rests before the path is asked about, so a path typed out is one request, not one per key. */
export const typingRestMs = 400;

/**
 * Whether the program says nothing a launch could start is at `path`
 * (trimmed; a blank path is never asked about). An answer counts only for the
 * path it was given, so a claim about a path since changed is never shown, and
 * a failed question shows nothing rather than a false alarm. The first path is
 * asked about at once, typed changes once typing rests; `recheck` asks again
 * at once (after Browse, when the file may have come back under the same path).
 */
export function useProgramMissing(path: string): { missing: boolean; recheck: () => void } {
  const wanted = path.trim();
  const [answer, setAnswer] = useState<{ path: string; missing: boolean } | null>(null);
  const [round, setRound] = useState(0);
  const atOnce = useRef(true);

  useEffect(() => {
    const now = atOnce.current;
    atOnce.current = false;
    if (wanted === "") return;
    let live = true;
    const ask = () =>
      api.programExists(wanted).then(
        (exists) => live && setAnswer({ path: wanted, missing: exists === false }),
        () => live && setAnswer(null),
      );
    if (now) {
      void ask();
      return () => {
        live = false;
      };
    }
    const timer = setTimeout(() => void ask(), typingRestMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [wanted, round]);

  return {
    missing: answer !== null && answer.missing && answer.path === wanted,
    recheck: () => {
      atOnce.current = true;
      setRound((r) => r + 1);
    },
  };
}
