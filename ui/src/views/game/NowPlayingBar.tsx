import { useRef } from "preact/hooks";
import { Button, CutText, GameIcon, Label, Mono, Play, StatusDot, lineStroke } from "../../components";
import { ascendingIds, mainStore } from "../../stores/mainStore";
import { barTint } from "./format";
import { SessionClock } from "./SessionClock";

export function NowPlayingBar() {
  const statuses = mainStore((s) => s.statuses);
  const games = mainStore((s) => s.games);
  const gameCompanions = mainStore((s) => s.gameCompanions);
  const launchAll = mainStore((s) => s.launchAll);

  // The lowest running game id; a deleted game shows nothing rather than the next one.
  const runningId = ascendingIds(statuses).find((id) => statuses[id].running);
  const status = runningId !== undefined ? statuses[runningId] : undefined;
  const game = status ? games.find((g) => g.id === status.game_id) : undefined;
  const sessionStart = status?.session_start ?? null;

  // launch_all_companions lasts as long as the link delays add up: a second
  // click meanwhile would launch everything twice.
  const launching = useRef(false);
  const onLaunch = () => {
    if (!game || launching.current) return;
    launching.current = true;
    launchAll(game.id)
      .catch(() => {})
      .finally(() => {
        launching.current = false;
      });
  };

  if (!status || !game) return null;

  const runningCount = status.companion_statuses.filter((c) => c.status === "running").length;
  const assigned = gameCompanions[game.id]?.length ?? 0;
  const anyIdle = status.companion_statuses.some((c) => c.status === "idle");
  const tint = barTint(game.color);

  return (
    <div
      data-testid="now-playing"
      class="box-content h-7 px-3 flex items-center gap-3 border-t border-rule-strong shrink-0 bg-bg-rail leading-none"
      style={tint ? { backgroundImage: tint } : undefined}
    >
      <StatusDot variant="run" pulse />
      <GameIcon icon={game.icon} size={14} />
      <CutText text={game.name} className="text-12 font-medium text-fg tracking-tight" />
      <SessionClock start={sessionStart} className="text-12 font-medium text-stamp" />
      <span class="flex-1" />
      <span class="flex items-baseline gap-1.5">
        <Mono pad={2} className="text-12 text-fg">
          {runningCount}
        </Mono>
        <span class="text-10 text-fg-ghost">/</span>
        <Mono pad={2} className="text-12 text-fg-mute">
          {assigned}
        </Mono>
        <Label level="micro">Companions</Label>
      </span>
      {anyIdle && (
        <Button variant="stamp" size="sm" iconLeft={<Play size={10} strokeWidth={lineStroke} />} onClick={onLaunch}>
          Launch
        </Button>
      )}
    </div>
  );
}
