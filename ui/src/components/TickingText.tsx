import { useLayoutEffect, useRef } from "preact/hooks";

/**
 * A text that changes every second (the now-playing clock), written by
 * replacing the element's text rather than by editing its text node in place.
 * WebKitGTK answers an in-place edit of a text node by running the display's
 * frame clock for about half a second (25-30 frame callbacks, each a wake of
 * the program and of its web process); a replaced text is painted with no
 * frame clock at all. Preact edits text nodes in place, so this text is
 * written here and the renderer never sees it.
 */
export function TickingText({ text }: { text: string }) {
  const span = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const element = span.current;
    if (element && element.textContent !== text) element.textContent = text;
  }, [text]);
  return <span ref={span} />;
}
