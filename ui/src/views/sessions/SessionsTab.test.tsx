import { fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import type { Session } from "../../api";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { makeGame } from "../../test/fixtures";
import { SessionsTab } from "./SessionsTab";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

const session = (id: number, extra: Partial<Session> = {}): Session => ({
  id,
  game_id: 1,
  started_at: "2026-04-11 23:30:00",
  ended_at: "2026-04-12 02:00:00",
  duration_secs: 9000,
  companions_launched: 4,
  ...extra,
});

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({ games: [makeGame(1, { color: "#F97316" })], selectedGameId: 1, selectedCompanionId: null, statuses: {}, gameCompanions: {} });
  sessionStore.setState({ stats: null, sessions: [], weeklyChart: [], weeklyChartByGame: [] });
});
afterEach(() => {
  unmount();
  vi.unstubAllEnvs();
});

test("placeholders before any answer, then the figures", async () => {
  const stats = fakeBridge.defer("get_stats");
  fakeBridge.on("get_weekly_chart", []);
  fakeBridge.on("get_sessions", []);
  render(<SessionsTab />);
  expect(screen.getAllByText("— —")).toHaveLength(3);
  expect(screen.getByText("000")).toBeTruthy();
  stats.resolve({ total_hours: 156.5, this_week_hours: 0.04, total_sessions: 89, avg_session_mins: 105.6 });
  await flush();
  expect(screen.getByText("156H 30M")).toBeTruthy();
  expect(screen.getByText("0H 00M")).toBeTruthy();
  expect(screen.getByText("089")).toBeTruthy();
  expect(screen.getByText("106M")).toBeTruthy();
  expect(screen.getByText("No data")).toBeTruthy();
  expect(screen.getByText("No sessions yet")).toBeTruthy();
  // The strip and the list each load the sessions.
  expect(fakeBridge.callsOf("get_sessions")).toEqual([{ gameId: 1, limit: 50 }, { gameId: 1, limit: 50 }]);
});

test("one bar per day at its share of the week's largest value; the tooltip reads the weekday and hours", async () => {
  fakeBridge.on("get_stats", new Promise(() => {}));
  fakeBridge.on("get_sessions", new Promise(() => {}));
  fakeBridge.on("get_weekly_chart", [
    { date: "2026-04-06", hours: 0 },
    { date: "2026-04-07", hours: 1.25 },
    { date: "2026-04-12", hours: 2.5 },
  ]);
  vi.stubEnv("TZ", "Pacific/Pago_Pago");
  render(<SessionsTab />);
  await flush();
  const slots = screen.getAllByTestId("chart-slot");
  expect(slots.map((s) => (s.firstElementChild as HTMLElement).style.height)).toEqual(["0%", "50%", "100%"]);
  expect(screen.getByText("MON")).toBeTruthy();
  expect(screen.getByText("SUN")).toBeTruthy();
  fireEvent.mouseEnter(slots[0]);
  expect(screen.getByRole("tooltip").textContent).toBe("MON0.0H");
  fireEvent.mouseEnter(slots[2]);
  expect(screen.getByRole("tooltip").textContent).toBe("SUN2.5H");
});

test.each([
  ["UTC", "2026-04-11", "23:30"],
  ["Africa/Cairo", "2026-04-12", "01:30"],
  ["Asia/Kathmandu", "2026-04-12", "05:15"],
])("session rows in %s", async (zone, date, time) => {
  vi.stubEnv("TZ", zone);
  fakeBridge.on("get_stats", new Promise(() => {}));
  fakeBridge.on("get_weekly_chart", new Promise(() => {}));
  fakeBridge.on("get_sessions", [
    session(3, { ended_at: null, duration_secs: null, companions_launched: 0 }),
    session(2, { duration_secs: 0 }),
    session(1, { started_at: "garbage", duration_secs: 30 }),
  ]);
  render(<SessionsTab />);
  await flush();
  const rows = screen.getAllByTestId("session-row").map((r) => r.textContent);
  expect(rows[0]).toBe(`001${date}${time}— —00Live`);
  expect(rows[1]).toBe(`002${date}${time}— —04Done`);
  expect(rows[2]).toBe("003— — — —— —30S04Done");
});
