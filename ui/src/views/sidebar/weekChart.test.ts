import { formatChartHours, miniChartColumns, miniChartScale, segmentHeight, tooltipLeft } from "./weekChart";

test.each([
  [0, "0m"],
  [0.5, "30m"],
  [0.999, "60m"],
  [1, "1.0h"],
  [1.5, "1.5h"],
  [2, "2.0h"],
])("formatChartHours(%d) = %s", (h, text) => {
  expect(formatChartHours(h)).toBe(text);
});

const day = (date: string, ...hours: number[]) => ({
  date,
  segments: hours.map((h, i) => ({ game_id: i + 1, color: "#F97316", hours: h })),
});

test("shorter data gets fillers in front", () => {
  const cols = miniChartColumns([day("2026-04-14", 1), day("2026-04-15", 0.5, 0.25)]);
  expect(cols).toHaveLength(7);
  expect(cols.slice(0, 5).every((c) => c.date === null && c.segments.length === 0)).toBe(true);
  expect(cols[6]).toMatchObject({ date: "2026-04-15", total: 0.75 });
});

test("eight days across midnight draw the last seven", () => {
  const data = Array.from({ length: 8 }, (_, i) => day(`2026-04-${String(8 + i).padStart(2, "0")}`));
  const cols = miniChartColumns(data);
  expect(cols.map((c) => c.date)).toEqual(data.slice(1).map((d) => d.date));
});

test("scale is the tallest column, at least a tenth of an hour", () => {
  expect(miniChartScale(miniChartColumns([]))).toBe(0.1);
  expect(miniChartScale(miniChartColumns([day("2026-04-15", 0.02)]))).toBe(0.1);
  expect(miniChartScale(miniChartColumns([day("2026-04-14", 2, 3), day("2026-04-15", 1)]))).toBe(5);
});

test("a sliver beside a tall column stays at 3 %", () => {
  expect(segmentHeight(0.01, 5)).toBe(3);
  expect(segmentHeight(5, 5)).toBe(100);
  expect(segmentHeight(2.5, 5)).toBe(50);
});

test.each([
  // index, chart width, box width, left edge
  [3, 214, 100, 57], // centred: the middle column of a 214 px chart is at 107
  [0, 214, 100, 0], // the first column would cross the left edge
  [6, 214, 100, 114], // the last one the right edge
  [0, 214, 214, 0], // a box as wide as the chart
  [6, 214, 214, 0],
])("tooltipLeft(%d, %d, %d) = %d", (index, width, box, left) => {
  expect(tooltipLeft(index, width, box)).toBeCloseTo(left, 6);
});
