import { useVersionText } from "./useVersionText";

export interface EmptyStateProps {
  onNewGame: () => void;
}

/** What the main area shows while no game is configured. */
export function EmptyState({ onNewGame }: EmptyStateProps) {
  const version = useVersionText();
  return (
    <div class="flex flex-1 items-center justify-center">
      <div class="flex w-full max-w-sm flex-col gap-4">
        <div class="flex items-baseline gap-1.5">
          <span class="text-10 font-medium uppercase tracking-[0.08em] text-fg-mute">TOVRIN</span>
          <span class="font-mono text-10 text-fg-ghost">{"v" + version}</span>
        </div>
        <div class="flex items-center gap-3 text-fg-ghost">
          <div class="h-px flex-1 bg-rule" />
          <span class="text-10 font-medium uppercase tracking-[0.08em]">No games configured</span>
          <div class="h-px flex-1 bg-rule" />
        </div>
        <button
          type="button"
          onClick={() => onNewGame()}
          class="h-9 w-full rounded-tight bg-stamp text-12 font-medium uppercase tracking-[0.06em] text-stamp-on transition-colors duration-120 hover:bg-stamp-hover"
        >
          Add game
        </button>
        <p class="empty-note text-center uppercase leading-relaxed tracking-[0.08em] text-fg-ghost">
          Tovrin detects running sim racing titles
          <br />
          and launches your companion apps automatically
        </p>
      </div>
    </div>
  );
}
