import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { mainStore } from "../../stores/mainStore";
import type { ChartDayByGame } from "../../stores/sessionStore";
import { weekdayInitial } from "../../lib/dates";
import { formatChartHours, miniChartColumns, miniChartScale, segmentHeight, tooltipLeft } from "./weekChart";

export interface WeekMiniChartProps {
  data: ChartDayByGame[];
}

/** Seven stacked columns of every game's hours, the first game of the list at the bottom. */
export function WeekMiniChart({ data }: WeekMiniChartProps) {
  const games = mainStore((s) => s.games);
  const [hovered, setHovered] = useState<number | null>(null);
  const columns = miniChartColumns(data);
  const scale = miniChartScale(columns);
  const tip = hovered !== null ? columns[hovered] : undefined;
  const tipBox = useRef<HTMLDivElement>(null);
  // Placed once its width is known, before it is painted.
  useLayoutEffect(() => {
    const box = tipBox.current;
    if (box) box.style.left = `${tooltipLeft(hovered!, box.parentElement!.clientWidth, box.offsetWidth)}px`;
  });

  return (
    <div class="relative" onMouseLeave={() => setHovered(null)}>
      <div class="flex h-10 gap-[3px]">
        {columns.map((col, i) => (
          <div
            key={i}
            data-testid="mini-column"
            class="flex-1 h-full flex flex-col-reverse cursor-pointer"
            onMouseEnter={() => setHovered(i)}
          >
            {col.total > 0 ? (
              col.segments.map((seg, j) => (
                <div
                  key={seg.game_id}
                  class={j === col.segments.length - 1 ? "w-full rounded-t-tight" : "w-full"}
                  style={{
                    height: `${segmentHeight(seg.hours, scale)}%`,
                    background: seg.color,
                    opacity: hovered === null || hovered === i ? 0.85 : 0.35,
                    transition: "height 300ms ease",
                  }}
                />
              ))
            ) : (
              <div class="w-full rounded-tight bg-rule" style={{ height: "4%" }} />
            )}
          </div>
        ))}
      </div>
      <div class="flex gap-[3px] mt-1">
        {columns.map((col, i) => (
          <span key={i} class="flex-1 text-center text-9 leading-none text-fg-faint">
            {col.date ? weekdayInitial(col.date) : ""}
          </span>
        ))}
      </div>
      {tip && tip.segments.length > 0 && (
        <div
          ref={tipBox}
          role="tooltip"
          class="absolute bottom-full mb-2 z-10 pointer-events-none min-w-[100px] max-w-full px-2.5 py-1.5 rounded-[0.375rem] border border-rule-strong bg-bg-row shadow-[0_10px_15px_-3px_rgb(0_0_0/0.1),0_4px_6px_-4px_rgb(0_0_0/0.1)]"
        >
          <div class="text-10 text-fg-mute mb-1 whitespace-nowrap">
            {tip.date} — {formatChartHours(tip.total)}
          </div>
          {tip.segments.map((seg) => (
            <div key={seg.game_id} class="flex items-center gap-1.5 text-10 leading-relaxed">
              <span class="size-2 shrink-0 rounded-tight" style={{ background: seg.color }} />
              <span class="flex-1 min-w-0 truncate text-fg">
                {games.find((g) => g.id === seg.game_id)?.name ?? `Game #${seg.game_id}`}
              </span>
              <span class="ml-2 text-fg-mute">{formatChartHours(seg.hours)}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
