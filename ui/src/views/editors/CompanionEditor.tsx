// Placeholder until the view is built; keeps the frame compiling.
export interface CompanionEditorProps {
  companion?: import("../../api").Companion;
  onClose: () => void;
}

export function CompanionEditor(_props: CompanionEditorProps) {
  return null;
}
