import { useState } from "preact/hooks";
import { toAssetUrl } from "../shell/bridge";
import { joinClasses } from "../lib/classes";

export interface GameIconProps {
  /** One emoji, a short text, or the path of an image file. */
  icon?: string | null;
  /** Pixels, not scaled by the text size. */
  size?: number;
  className?: string;
}

export type IconKind = "image" | "text" | "placeholder";

export function iconKind(icon: string | null | undefined): IconKind {
  if (!icon) return "placeholder";
  if (icon.includes("/") || icon.includes("\\") || icon.endsWith(".png") || icon.endsWith(".ico")) return "image";
  if (icon.length <= 2) return "text";
  return "placeholder";
}

/** The icon of a game or companion: an image file through the asset scheme, an emoji, or "?". */
export function GameIcon({ icon, size = 24, className }: GameIconProps) {
  const kind = iconKind(icon);
  if (kind === "image") return <IconImage key={icon!} src={toAssetUrl(icon!)} size={size} className={className} />;
  if (kind === "text") {
    return (
      <span
        class={joinClasses("inline-flex items-center justify-center leading-none", className)}
        style={{ fontSize: `${size * 0.8}px` }}
      >
        {icon}
      </span>
    );
  }
  return (
    <span
      class={joinClasses(
        "inline-flex items-center justify-center shrink-0 rounded bg-[var(--border-hover)] text-[var(--text-secondary)]",
        className,
      )}
      style={{ width: `${size}px`, height: `${size}px`, fontSize: `${size * 0.5}px` }}
    >
      ?
    </span>
  );
}

function IconImage({ src, size, className }: { src: string; size: number; className?: string }) {
  const [failed, setFailed] = useState(false);
  return (
    <img
      src={src}
      alt=""
      width={size}
      height={size}
      class={joinClasses("object-contain shrink-0", className)}
      style={{ width: `${size}px`, height: `${size}px`, display: failed ? "none" : undefined }}
      onError={() => setFailed(true)}
    />
  );
}
