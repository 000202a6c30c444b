// Placeholder until the view is built; keeps the frame compiling.
export interface SidebarProps {
  selectedGameId: number | null;
  selectedCompanionId: number | null;
  onSelectGame: (id: number) => void;
  onSelectCompanion: (id: number) => void;
  onNewGame: () => void;
  onNewCompanion: () => void;
  onOpenAppSettings: () => void;
  isAppSettingsOpen: boolean;
}

export function Sidebar(_props: SidebarProps) {
  return null;
}
