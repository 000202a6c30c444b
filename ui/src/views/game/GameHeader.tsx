import { CutText, GameIcon, IconButton, Label, Mono, Settings, lineStroke } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { sessionStore, useGameStats } from "../../stores/sessionStore";
import { formatHeaderHours } from "./format";

export interface GameHeaderProps {
  onOpenSettings: () => void;
}

export function HeaderStat({ label, value, pad }: { label: string; value: string | number; pad?: number }) {
  return (
    <span class="flex items-baseline gap-1.5">
      <Mono pad={pad} className="text-12 text-fg">
        {value}
      </Mono>
      <Label level="micro">{label}</Label>
    </span>
  );
}

/** A name the header makes more room for in a narrow main area (frame/mainLayout.ts): more than fits beside all the figures. */
export const isLongName = (name: string) => [...name].length > 20;

const Divider = () => <span aria-hidden="true" class="w-px h-3 bg-rule self-center" />;

export function GameHeader({ onOpenSettings }: GameHeaderProps) {
  useGameStats();
  const game = mainStore((s) => s.games.find((g) => g.id === s.selectedGameId));
  const running = mainStore((s) => (s.selectedGameId != null ? s.statuses[s.selectedGameId]?.running === true : false));
  const stats = sessionStore((s) => s.stats);
  if (!game) return null;

  return (
    <div class="game-header h-12 px-4 flex items-center gap-4 border-b border-rule shrink-0" data-long={isLongName(game.name) || undefined}>
      <div class="game-header-name flex-1 min-w-0 flex items-center gap-3">
        <GameIcon icon={game.icon} size={28} />
        <CutText
          as="h2"
          text={game.name}
          className="min-w-0 text-18 font-semibold text-fg leading-tight"
          style={running ? { borderBottom: `1px solid ${game.color}`, paddingBottom: "1px" } : undefined}
        />
      </div>
      {stats && (
        <div
          class="game-header-stats shrink-0 flex items-baseline gap-3"
          title={`This week ${formatHeaderHours(stats.this_week_hours)} · Total ${formatHeaderHours(stats.total_hours)} · ${stats.total_sessions} sessions`}
        >
          <HeaderStat label="THIS WEEK" value={formatHeaderHours(stats.this_week_hours)} />
          <Divider />
          <HeaderStat label="TOTAL" value={formatHeaderHours(stats.total_hours)} />
          {/* The count gives way first to the name in a narrow header; the tooltip keeps it. */}
          <span class="header-sess contents">
            <Divider />
            <HeaderStat label="SESS" value={stats.total_sessions} pad={3} />
          </span>
        </div>
      )}
      <IconButton
        label="Game settings"
        onClick={() => onOpenSettings()}
        className="game-header-gear size-7 shrink-0 rounded-tight text-fg-mute hover:text-fg hover:bg-bg-row transition-colors duration-120"
      >
        <Settings size={14} strokeWidth={lineStroke} />
      </IconButton>
    </div>
  );
}
