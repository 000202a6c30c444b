import { barTint, elapsedSeconds, formatClock, formatHeaderHours, parseDelay } from "./format";

test.each([
  [0, "00:00"],
  [-5, "00:00"],
  [65, "01:05"],
  [3599, "59:59"],
  [3600, "1:00:00"],
  [3725, "1:02:05"],
  [36000, "10:00:00"],
])("formatClock(%d) = %s", (secs, text) => {
  expect(formatClock(secs)).toBe(text);
});

test.each([
  [10_000, null, 0],
  [10_000, 10_000, 0],
  [10_999, 10_000, 0],
  [11_000, 10_000, 1],
  [10_000, 20_000, 0],
  [3_725_500, 0, 3725],
])("elapsedSeconds(%d, %s) = %d", (now, start, secs) => {
  expect(elapsedSeconds(now, start)).toBe(secs);
});

test.each([
  [0, "0.0H"],
  [12.345, "12.3H"],
  [1.96, "2.0H"],
])("formatHeaderHours(%d) = %s", (h, text) => {
  expect(formatHeaderHours(h)).toBe(text);
});

test.each([
  ["#e63946", "linear-gradient(to right, #e639461a, transparent 60%)"],
  ["#F97316", "linear-gradient(to right, #F973161a, transparent 60%)"],
  ["#fff", undefined],
  ["#e6394680", undefined],
  ["red", undefined],
  ["", undefined],
])("barTint(%j)", (color, tint) => {
  expect(barTint(color)).toBe(tint);
});

test.each([
  ["", 0],
  ["abc", 0],
  ["-3", 0],
  ["7", 7],
  ["7.9", 7],
  ["05", 5],
  ["12s", 12],
  ["120", 120],
])("parseDelay(%j) = %d", (text, n) => {
  expect(parseDelay(text)).toBe(n);
});
