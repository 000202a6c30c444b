// Placeholder until the view is built; keeps the frame compiling.
export interface SettingsScreenProps {
  onClose: () => void;
}

export function SettingsScreen(_props: SettingsScreenProps) {
  return null;
}
