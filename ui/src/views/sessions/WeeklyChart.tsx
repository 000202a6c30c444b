import { useState } from "preact/hooks";
import { Label, Mono, Section } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { weekdayShort } from "../../lib/dates";

function Guide({ top }: { top: string }) {
  return (
    <svg aria-hidden="true" class="absolute left-0 w-full h-px overflow-visible pointer-events-none" style={{ top }}>
      <line x1="0" x2="100%" y1="0.5" y2="0.5" style={{ stroke: "var(--rule)", strokeWidth: 1, strokeDasharray: "2 3" }} />
    </svg>
  );
}

export function ChartTooltip({ label, hours }: { label: string; hours: number }) {
  return (
    <div class="px-2.5 py-1.5 rounded-tight border border-rule-strong bg-bg-panel whitespace-nowrap">
      <Label level="micro">{label}</Label>
      <div class="mt-0.5">
        <Mono className="text-13 text-fg">{`${hours.toFixed(1)}H`}</Mono>
      </div>
    </div>
  );
}

/** The selected game's hours on each of the last seven days, today at the right. */
export function WeeklyChart() {
  const days = sessionStore((s) => s.weeklyChart);
  const color = mainStore((s) => s.games.find((g) => g.id === s.selectedGameId)?.color) || "var(--stamp)";
  const [hovered, setHovered] = useState<number | null>(null);
  const max = days.reduce((m, d) => Math.max(m, d.hours), 0);

  return (
    <div class="week-chart px-4 pt-4 pb-2 border-b border-rule">
      <Section label="This week">
        {days.length === 0 || !(max > 0) ? (
          <div class="h-32 flex items-center justify-center">
            <Label level="micro" className="text-fg-ghost">
              No data
            </Label>
          </div>
        ) : (
          <div class="h-32 flex flex-col pt-[4px] pr-[4px]" onMouseLeave={() => setHovered(null)}>
            <div class="relative flex-1 min-h-0 flex border-b border-rule-strong">
              <Guide top="0" />
              <Guide top="50%" />
              {days.map((day, i) => (
                <div
                  key={day.date + i}
                  data-testid="chart-slot"
                  class={"relative flex-1 h-full flex items-end justify-center" + (hovered === i ? " bg-bg-row" : "")}
                  onMouseEnter={() => setHovered(i)}
                >
                  <div class="w-[70%]" style={{ height: `${(day.hours / max) * 100}%`, background: color, opacity: 0.9 }} />
                  {hovered === i && (
                    <div role="tooltip" class="absolute top-0 left-1/2 -translate-x-1/2 z-10 pointer-events-none">
                      <ChartTooltip label={weekdayShort(day.date)} hours={day.hours} />
                    </div>
                  )}
                </div>
              ))}
            </div>
            <div class="week-axis flex">
              {days.map((day, i) => (
                <span
                  key={day.date + i}
                  class="flex-1 text-center mt-[6px] text-9 font-sans tracking-[0.08em] text-fg-faint leading-none"
                >
                  {weekdayShort(day.date)}
                </span>
              ))}
            </div>
          </div>
        )}
      </Section>
    </div>
  );
}
