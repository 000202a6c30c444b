import type { Companion, Game, GameStatus } from "../../api";
import { CutText, GameIcon, Label, StatusDot, joinClasses } from "../../components";

const rowBase = "w-full h-8 flex items-center gap-2 text-left transition-colors duration-120";

function RowName({ name, colour }: { name: string; colour: string }) {
  return <CutText text={name} className={joinClasses("flex-1 min-w-0 text-13 font-medium tracking-[-0.025em]", colour)} />;
}

export interface GameRowProps {
  game: Game;
  isSelected: boolean;
  status?: GameStatus;
  onClick: () => void;
}

export function GameRow({ game, isSelected, status, onClick }: GameRowProps) {
  const running = status?.running === true;
  return (
    <button
      type="button"
      onClick={onClick}
      class={joinClasses(rowBase, "pl-1 pr-2.5", isSelected ? "bg-bg-row-on" : "hover:bg-bg-row")}
    >
      <span aria-hidden="true" class="w-[3px] h-5 shrink-0" style={{ background: game.color || "var(--stamp)" }} />
      <span class="size-6 shrink-0 flex items-center justify-center">
        <GameIcon icon={game.icon} size={20} />
      </span>
      <RowName name={game.name} colour={isSelected ? "text-stamp" : running ? "text-fg" : "text-fg-mute"} />
      {running && <StatusDot variant="run" pulse />}
    </button>
  );
}

export interface CompanionRowProps {
  companion: Companion;
  isSelected: boolean;
  onClick: () => void;
}

export function CompanionRow({ companion, isSelected, onClick }: CompanionRowProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      class={joinClasses(rowBase, "px-2.5", isSelected ? "bg-bg-row-on" : "hover:bg-bg-row")}
    >
      <span aria-hidden="true" class="w-[3px] h-5 shrink-0" />
      <span class="size-6 shrink-0 flex items-center justify-center">
        <GameIcon icon={companion.icon || "🔧"} size={20} />
      </span>
      <RowName name={companion.name} colour={isSelected ? "text-stamp" : "text-fg-mute"} />
    </button>
  );
}

export function EmptyRule({ label }: { label: string }) {
  return (
    <div class="px-3 py-4">
      <div class="flex items-center gap-2">
        <div class="h-px flex-1 bg-rule" />
        <Label level="micro">{label}</Label>
        <div class="h-px flex-1 bg-rule" />
      </div>
    </div>
  );
}
