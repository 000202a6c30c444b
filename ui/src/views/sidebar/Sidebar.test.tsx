import { act, fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { makeCompanion, makeGame } from "../../test/fixtures";
import { Sidebar, type SidebarProps } from "./Sidebar";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

function props(extra: Partial<SidebarProps> = {}): SidebarProps {
  return {
    selectedGameId: null,
    selectedCompanionId: null,
    onSelectGame: vi.fn(),
    onSelectCompanion: vi.fn(),
    onNewGame: vi.fn(),
    onNewCompanion: vi.fn(),
    onOpenAppSettings: vi.fn(),
    isAppSettingsOpen: false,
    ...extra,
  };
}

const days = (hours: number[]) =>
  hours.map((h, i) => ({ date: `2026-04-${String(9 + i).padStart(2, "0")}`, hours: h }));

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({ games: [], companions: [], statuses: {}, selectedGameId: null, selectedCompanionId: null, gameCompanions: {} });
  sessionStore.setState({ weeklyChartByGame: [] });
});
afterEach(unmount);

test("empty lists: counts 00, the empty rules, no chart", async () => {
  render(<Sidebar {...props()} />);
  await flush();
  expect(screen.getByText("00")).toBeTruthy();
  expect(screen.getByText("NO GAMES")).toBeTruthy();
  expect(screen.queryByText("THIS WEEK")).toBeNull();
  expect(fakeBridge.callsOf("get_weekly_chart")).toEqual([]);
  fireEvent.click(screen.getByRole("tab", { name: "companions" }));
  expect(screen.getByText("NO COMPANIONS")).toBeTruthy();
});

test("add buttons follow the tab; a row click switches the tab and selects", async () => {
  const p = props({ selectedCompanionId: 4 });
  mainStore.setState({ games: [makeGame(1)], companions: [makeCompanion(4, { icon: "" })] });
  fakeBridge.on("get_weekly_chart", days([0, 0, 0, 0, 0, 0, 0]));
  render(<Sidebar {...p} />);
  fireEvent.click(screen.getByLabelText("Add game"));
  expect(p.onNewGame).toHaveBeenCalled();
  fireEvent.click(screen.getByRole("tab", { name: "companions" }));
  expect(screen.getByText("🔧")).toBeTruthy();
  fireEvent.click(screen.getByLabelText("Add companion"));
  expect(p.onNewCompanion).toHaveBeenCalled();
  fireEvent.click(screen.getByText("Companion 4"));
  expect(p.onSelectCompanion).toHaveBeenCalledWith(4);
  expect(screen.getByText("Companion 4").className).toContain("text-stamp");
  fireEvent.click(screen.getByLabelText("App settings"));
  expect(p.onOpenAppSettings).toHaveBeenCalled();
  await flush();
});

test("a running game shows a pulsing dot; the count pads to two digits at least", () => {
  const games = Array.from({ length: 120 }, (_, i) => makeGame(i + 1));
  mainStore.setState({ games, statuses: { 2: { game_id: 2, running: true, session_start: 0, companion_statuses: [] } } });
  fakeBridge.on("get_weekly_chart", new Promise(() => {}));
  render(<Sidebar {...props({ selectedGameId: 1 })} />);
  expect(screen.getByText("120")).toBeTruthy();
  expect(screen.getAllByLabelText("status: run")).toHaveLength(1);
  expect(screen.getByText("Game 1").className).toContain("text-stamp");
  expect(screen.getByText("Game 2").className).toContain("text-fg");
  expect(screen.getByText("Game 3").className).toContain("text-fg-mute");
});

test("the chart reloads on every change of the game list and draws weekday initials from the dates", async () => {
  vi.stubEnv("TZ", "America/Los_Angeles");
  mainStore.setState({ games: [makeGame(1, { color: "#ff0000" })] });
  // 2026-04-09 is a Thursday; the last column, 2026-04-15, a Wednesday.
  fakeBridge.on("get_weekly_chart", days([0, 0, 0, 0, 0, 0.999, 0]));
  render(<Sidebar {...props()} />);
  await flush();
  expect(screen.getByText("THIS WEEK")).toBeTruthy();
  const initials = screen.getAllByTestId("mini-column").map((c) => c.parentElement!.nextElementSibling);
  expect(initials[0]!.textContent).toBe("TFSSMTW");
  act(() => mainStore.setState({ games: [makeGame(1, { color: "#ff0000" }), makeGame(2)] }));
  await flush();
  expect(fakeBridge.callsOf("get_weekly_chart")).toEqual([{ gameId: 1 }, { gameId: 1 }, { gameId: 2 }]);
  vi.unstubAllEnvs();
});

test("the tooltip of a hovered column names each game, unknown ones by id", async () => {
  mainStore.setState({ games: [makeGame(1)] });
  fakeBridge.on("get_weekly_chart", new Promise(() => {}));
  render(<Sidebar {...props()} />);
  act(() =>
    sessionStore.setState({
      weeklyChartByGame: [
        { date: "2026-04-14", segments: [] },
        {
          date: "2026-04-15",
          segments: [
            { game_id: 1, color: "#ff0000", hours: 0.5 },
            { game_id: 9, color: "#00ff00", hours: 1 },
          ],
        },
      ],
    }),
  );
  const columns = screen.getAllByTestId("mini-column");
  fireEvent.mouseEnter(columns[5]);
  expect(screen.queryByRole("tooltip")).toBeNull();
  fireEvent.mouseEnter(columns[6]);
  const tip = screen.getByRole("tooltip");
  expect(tip.textContent).toContain("2026-04-15 — 1.5h");
  expect(tip.textContent).toContain("Game 130m");
  expect(tip.textContent).toContain("Game #91.0h");
  const [bottom, top] = Array.from(columns[6].children) as HTMLElement[];
  expect(bottom.style.opacity).toBe("0.85");
  // The column total (1.5 h) is the scale: the game listed first stacks at the bottom.
  expect(parseFloat(bottom.style.height)).toBeCloseTo(33.33, 1);
  expect(bottom.style.background).toContain("255, 0, 0");
  expect(parseFloat(top.style.height)).toBeCloseTo(66.67, 1);
  expect((columns[5].children[0] as HTMLElement).style.height).toBe("4%");
});
