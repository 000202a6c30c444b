import type { ChartDayByGame, ChartSegment } from "../../stores/sessionStore";

/** "1.5h" from one hour on, rounded minutes below ("30m"; 0.999 reads "60m"). */
export function formatChartHours(hours: number): string {
  if (hours >= 1) return `${hours.toFixed(1)}h`;
  return `${Math.round(hours * 60)}m`;
}

export interface MiniColumn {
  date: string | null;
  segments: ChartSegment[];
  total: number;
}

/** Always seven columns: the last seven days, fillers in front of shorter data. */
export function miniChartColumns(data: ChartDayByGame[]): MiniColumn[] {
  const days = data.slice(-7).map((d) => ({
    date: d.date as string | null,
    segments: d.segments,
    total: d.segments.reduce((sum, s) => sum + s.hours, 0),
  }));
  const fillers: MiniColumn[] = Array.from({ length: 7 - days.length }, () => ({ date: null, segments: [], total: 0 }));
  return [...fillers, ...days];
}

/** The column scale in hours: the tallest total, at least a tenth of an hour. */
export function miniChartScale(columns: MiniColumn[]): number {
  return Math.max(0.1, ...columns.map((c) => c.total));
}

/** A segment's height in percent of the row; small ones stay visible as 3 %. */
export function segmentHeight(hours: number, scale: number): number {
  return Math.max(3, (hours / scale) * 100);
}

/**
 * The tooltip's left edge in a chart `width` px wide: centred on column
 * `index` (seven columns, 3 px apart), shifted sideways to stay inside the chart.
 */
export function tooltipLeft(index: number, width: number, box: number): number {
  const centre = ((width - 18) / 7) * (index + 0.5) + index * 3;
  return Math.max(0, Math.min(centre - box / 2, width - box));
}
