import { calendarWeekday, localDateTime, parseSessionTime, weekdayInitial, weekdayShort } from "./dates";

const zones = ["UTC", "America/Los_Angeles", "Asia/Kathmandu", "Pacific/Kiritimati", "Pacific/Pago_Pago"];
afterEach(() => {
  vi.unstubAllEnvs();
});

describe.each(zones)("calendar weekdays in %s", (zone) => {
  beforeEach(() => {
    vi.stubEnv("TZ", zone);
  });

  test.each([
    ["2026-04-06", 0, "MON", "M"],
    ["2026-04-07", 1, "TUE", "T"],
    ["2026-04-08", 2, "WED", "W"],
    ["2026-04-09", 3, "THU", "T"],
    ["2026-04-10", 4, "FRI", "F"],
    ["2026-04-11", 5, "SAT", "S"],
    ["2026-04-12", 6, "SUN", "S"],
    ["2024-02-29", 3, "THU", "T"],
    ["2026-01-01", 3, "THU", "T"],
  ])("%s", (date, index, short, initial) => {
    expect(calendarWeekday(date)).toBe(index);
    expect(weekdayShort(date)).toBe(short);
    expect(weekdayInitial(date)).toBe(initial);
  });
});

test("a text that is no date has no weekday", () => {
  expect(calendarWeekday("")).toBe(-1);
  expect(weekdayShort("soon")).toBe("");
  expect(weekdayInitial("")).toBe("");
});

describe("session start times are UTC", () => {
  test.each([
    // zone, stored text, local date, local time
    ["UTC", "2026-04-11 23:30:00", "2026-04-11", "23:30"],
    ["Europe/Helsinki", "2026-04-11 23:30:00", "2026-04-12", "02:30"],
    ["Africa/Cairo", "2026-04-11 23:30:00", "2026-04-12", "01:30"],
    ["America/Los_Angeles", "2026-04-12 03:15:00", "2026-04-11", "20:15"],
    ["Asia/Kathmandu", "2026-04-11 23:30:00", "2026-04-12", "05:15"],
    ["Asia/Kathmandu", "2026-04-11T23:30:00Z", "2026-04-12", "05:15"],
    ["America/Los_Angeles", "2026-04-12T03:15:00+00:00", "2026-04-11", "20:15"],
  ])("%s: %s", (zone, text, date, time) => {
    vi.stubEnv("TZ", zone);
    expect(localDateTime(text)).toEqual({ date, time });
  });

  test("an ISO text without zone keeps its own reading", () => {
    vi.stubEnv("TZ", "UTC");
    expect(parseSessionTime("2026-04-11T10:00:00").toISOString()).toBe("2026-04-11T10:00:00.000Z");
  });

  test.each(["", "yesterday", "2026-13-45 99:99:99"])("unreadable %j", (text) => {
    expect(localDateTime(text)).toBeNull();
  });
});
