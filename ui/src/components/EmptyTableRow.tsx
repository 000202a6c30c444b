import { Label } from "./Label";

/** A label between two rules, in place of an empty table. */
export function EmptyTableRow({ label }: { label: string }) {
  return (
    <div class="p-6 flex items-center gap-3 border-t border-rule">
      <div class="h-px flex-1 bg-rule" />
      <Label level="micro">{label}</Label>
      <div class="h-px flex-1 bg-rule" />
    </div>
  );
}
