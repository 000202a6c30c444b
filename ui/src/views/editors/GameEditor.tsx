// Placeholder until the view is built; keeps the frame compiling.
export interface GameEditorProps {
  game?: import("../../api").Game;
  onClose: () => void;
}

export function GameEditor(_props: GameEditorProps) {
  return null;
}
