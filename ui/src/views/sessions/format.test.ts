import { formatHoursMinutes, formatMinutes, formatSessionDuration } from "./format";

test.each([
  [0, "0H 00M"],
  [0.04, "0H 00M"],
  [0.05, "0H 03M"],
  [1.5, "1H 30M"],
  [12.3, "12H 18M"],
  [156.5, "156H 30M"],
  [0.999, "1H 00M"],
  [1.995, "2H 00M"],
  [0.125, "0H 08M"],
])("formatHoursMinutes(%d) = %s", (h, text) => {
  expect(formatHoursMinutes(h)).toBe(text);
});

test.each([
  [0, "0M"],
  [0.6, "0M"],
  [1, "1M"],
  [105.6, "106M"],
  [42.5, "43M"],
])("formatMinutes(%d) = %s", (m, text) => {
  expect(formatMinutes(m)).toBe(text);
});

test.each([
  [9000, "2H 30M"],
  [7200, "2H"],
  [2700, "45M"],
  [30, "30S"],
  [0, "— —"],
  [-4, "— —"],
  [null, "— —"],
])("formatSessionDuration(%s) = %s", (secs, text) => {
  expect(formatSessionDuration(secs)).toBe(text);
});
