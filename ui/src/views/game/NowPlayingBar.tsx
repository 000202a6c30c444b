// Placeholder until the view is built; keeps the frame compiling.
export interface NowPlayingBarProps {

}

export function NowPlayingBar(_props: NowPlayingBarProps) {
  return null;
}
