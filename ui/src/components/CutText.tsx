import type { CSSProperties } from "preact";
import { joinClasses } from "../lib/classes";

export interface CutTextProps {
  text: string;
  className?: string;
  /**
   * A file's path: cut in its middle, so that where it lies (a prefix, a
   * Steam library) and its file name both stay in sight.
   */
  path?: boolean;
  /** The element it is; a heading keeps its level. */
  as?: "span" | "h2";
  style?: CSSProperties;
}

/** The folders of a path and its file name; a text without a separator is all name. */
export function pathParts(path: string): [string, string] {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? ["", path] : [path.slice(0, cut + 1), path.slice(cut + 1)];
}

/** Whether the element, or a part of it, shows less than its text. */
function isCut(element: HTMLElement): boolean {
  const parts = [element, ...element.children] as HTMLElement[];
  return parts.some((part) => part.scrollWidth > part.clientWidth);
}

/**
 * One line of text cut with an ellipsis where it does not fit, whole on
 * hover while it is cut. The tooltip is set as the pointer arrives, so an
 * uncut text leaves a tooltip of what holds it (a row's) to show.
 */
export function CutText({ text, className, path = false, as: Tag = "span", style }: CutTextProps) {
  const onMouseOver = (e: MouseEvent) => {
    const element = e.currentTarget as HTMLElement;
    if (isCut(element)) element.title = text;
    else element.removeAttribute("title");
  };
  if (!path) {
    return (
      <Tag class={joinClasses("truncate", className)} style={style} onMouseOver={onMouseOver}>
        {text}
      </Tag>
    );
  }
  // The folders give way first; the file name only once they are gone.
  const [folders, name] = pathParts(text);
  return (
    <Tag
      class={joinClasses("flex min-w-0 whitespace-nowrap", className)}
      style={style}
      onMouseOver={onMouseOver}
      data-cut-path
    >
      {folders !== "" && <span class="truncate">{folders}</span>}
      <span class="truncate shrink-0 max-w-full">{name}</span>
    </Tag>
  );
}
