import type { ButtonHTMLAttributes, ComponentChildren } from "preact";
import { joinClasses } from "../lib/classes";

type ButtonAttributes = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "class" | "className" | "type" | "aria-label">;

export interface IconButtonProps extends ButtonAttributes {
  /** The accessible name: the button shows only its icon. */
  label: string;
  /** Size, corners and colours; the icon is centred whatever they are. */
  className?: string;
  children: ComponentChildren;
}

/** A button that is one icon, named for screen readers by its label. */
export function IconButton({ label, className, children, ...rest }: IconButtonProps) {
  return (
    <button type="button" aria-label={label} class={joinClasses("flex items-center justify-center", className)} {...rest}>
      {children}
    </button>
  );
}
