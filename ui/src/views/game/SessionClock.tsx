import { useLayoutEffect, useRef } from "preact/hooks";
import { joinClasses } from "../../lib/classes";
import { elapsedSeconds, formatClock } from "./format";

/**
 * The now-playing clock ("+01:05"), counting from the session's start.
 *
 * It owns its one-second timer and writes its text itself, so a tick costs the
 * page one text and nothing else: no render of the bar around it. The text is
 * replaced rather than edited in place: WebKitGTK answers an in-place edit of
 * a text node (what a renderer does) by running the display's frame clock for
 * about half a second (25-30 frame callbacks, each a wake of the program and of
 * its web process), while a replaced text is painted with no frame clock at all.
 *
 * The clock is a box of its own size (its text's width in the mono face's
 * equal advances, one line high) under strict containment: otherwise each new
 * text makes the engine lay out the bar and the whole view around it again,
 * which cost the web process more than the rest of a second's frame. The box
 * grows only when the text does (at the first hour).
 *
 * A hidden window shows no clock: the timer stops, and the clock catches up the
 * moment the window shows again.
 */
export function SessionClock({ start, className }: { start: number | null; className?: string }) {
  const span = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const element = span.current;
    if (!element) return;
    const write = () => {
      const text = "+" + formatClock(elapsedSeconds(Date.now(), start));
      if (element.textContent === text) return;
      if (element.textContent?.length !== text.length) element.style.width = `${text.length}ch`;
      element.textContent = text;
    };
    let timer: ReturnType<typeof setInterval> | undefined;
    const follow = () => {
      clearInterval(timer);
      timer = undefined;
      if (document.visibilityState === "hidden") return;
      write();
      if (start != null) timer = setInterval(write, 1000);
    };
    follow();
    document.addEventListener("visibilitychange", follow);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", follow);
    };
  }, [start]);
  return (
    <span
      ref={span}
      class={joinClasses("font-mono leading-none h-[1em] shrink-0 [contain:strict]", className)}
      style={{ fontFeatureSettings: '"tnum"' }}
    />
  );
}
