import { SessionList } from "./SessionList";
import { StatsStrip } from "./StatsStrip";
import { WeeklyChart } from "./WeeklyChart";

export function SessionsTab() {
  return (
    <div class="flex flex-col">
      <StatsStrip />
      <WeeklyChart />
      <SessionList />
    </div>
  );
}
