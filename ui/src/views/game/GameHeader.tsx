// Placeholder until the view is built; keeps the frame compiling.
export interface GameHeaderProps {
  onOpenSettings: () => void;
}

export function GameHeader(_props: GameHeaderProps) {
  return null;
}
