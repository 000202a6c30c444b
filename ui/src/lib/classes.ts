export type ClassPart = string | false | null | undefined | 0;

/** The class names given, empty and false parts left out, joined by single spaces. */
export function joinClasses(...parts: ClassPart[]): string {
  return parts.filter((p): p is string => typeof p === "string" && p.length > 0).join(" ");
}
