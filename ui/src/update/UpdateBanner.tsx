// Placeholder until the view is built; keeps the frame compiling.
export interface UpdateBannerProps {
  status: import("./useUpdater").UpdateStatus;
  onDismiss: () => void;
}

export function UpdateBanner(_props: UpdateBannerProps) {
  return null;
}
