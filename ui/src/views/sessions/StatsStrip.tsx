import { Label, Mono } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { sessionStore, useGameStats } from "../../stores/sessionStore";
import { formatHoursMinutes, formatMinutes } from "./format";

export function StatCell({ label, value, pad }: { label: string; value: string | number; pad?: number }) {
  return (
    <div class="stat-cell flex-1 min-w-0 px-4 flex flex-col justify-center gap-1">
      <Label level="micro">{label}</Label>
      <Mono pad={pad} className="text-20 text-fg font-medium leading-none">
        {value}
      </Mono>
    </div>
  );
}

const Divider = () => <div aria-hidden="true" class="w-px my-3 bg-rule shrink-0" />;

export function StatsStrip() {
  useGameStats();
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const stats = sessionStore((s) => s.stats);
  if (selectedGameId == null) return null;
  const none = "— —";
  return (
    <div class="stats-strip h-16 flex border-b border-rule-strong shrink-0">
      <StatCell label="Total time" value={stats ? formatHoursMinutes(stats.total_hours) : none} />
      <Divider />
      <StatCell label="This week" value={stats ? formatHoursMinutes(stats.this_week_hours) : none} />
      <Divider />
      <StatCell label="Sessions" value={stats ? stats.total_sessions : 0} pad={3} />
      <Divider />
      <StatCell label="Avg" value={stats ? formatMinutes(stats.avg_session_mins) : none} />
    </div>
  );
}
