import type { ButtonHTMLAttributes, ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";

export type ButtonVariant = "primary" | "ghost" | "stamp" | "danger";
export type ButtonSize = "sm" | "md";

const sizes: Record<ButtonSize, string> = {
  sm: "h-7 px-2.5 text-11 tracking-[0.04em]",
  md: "h-8 px-3 text-12 tracking-[0.04em]",
};

const variants: Record<ButtonVariant, string> = {
  primary: "bg-stamp border-stamp text-stamp-on hover:bg-stamp-hover hover:border-stamp-hover",
  ghost: "bg-transparent border-rule-strong text-fg-mute hover:text-fg hover:border-fg-mute",
  stamp: "bg-[#fd79331f] border-stamp text-stamp hover:bg-[#fd79332e]",
  danger: "bg-transparent border-[#f9414466] text-status-err hover:border-status-err hover:bg-[#f9414414]",
};

export type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "size"> & {
  variant?: ButtonVariant;
  size?: ButtonSize;
  children?: ComponentChildren;
  iconLeft?: ComponentChildren;
  iconRight?: ComponentChildren;
  className?: string;
  disabled?: boolean;
  type?: "button" | "submit" | "reset";
};

/** Uppercase button in four variants and two sizes; moves 1 px down while pressed. */
export function Button({
  variant = "ghost",
  size = "md",
  children,
  iconLeft,
  iconRight,
  className,
  type = "button",
  ...rest
}: ButtonProps) {
  return (
    <button
      type={type}
      {...rest}
      class={joinClasses(
        "inline-flex items-center justify-center gap-1.5 rounded-tight border uppercase font-medium font-sans",
        "transition-colors duration-120 enabled:active:translate-y-px",
        "disabled:opacity-40 disabled:cursor-not-allowed",
        sizes[size],
        variants[variant],
        className,
      )}
    >
      {iconLeft}
      {children}
      {iconRight}
    </button>
  );
}
