import { SessionList } from "./SessionList";
import { StatsStrip } from "./StatsStrip";
import { WeeklyChart } from "./WeeklyChart";

export interface SessionsTabProps {}

export function SessionsTab(_props: SessionsTabProps) {
  return (
    <div class="flex flex-col">
      <StatsStrip />
      <WeeklyChart />
      <SessionList />
    </div>
  );
}
