import { act, fireEvent, render, screen } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { GameHeader } from "./GameHeader";
import { NowPlayingBar } from "./NowPlayingBar";
import { makeCompanion, makeGame, makeLink } from "../../test/fixtures";
import type { GameStatus } from "../../api";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

const running = (gameId: number, start: number | null, states: string[] = []): GameStatus => ({
  game_id: gameId,
  running: true,
  session_start: start,
  companion_statuses: states.map((status, i) => ({ companion_id: 100 + i, pid: status === "running" ? 1 : null, status })),
});

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({ games: [makeGame(1), makeGame(2), makeGame(5)], selectedGameId: 1, selectedCompanionId: null, gameCompanions: {}, statuses: {} });
  sessionStore.setState({ stats: null, sessions: [], weeklyChart: [], weeklyChartByGame: [] });
});
afterEach(() => {
  unmount();
  vi.useRealTimers();
});

describe("game header", () => {
  test("loads stats, week and sessions of the selected game on mount and on a new selection", async () => {
    fakeBridge.defer("get_stats");
    fakeBridge.defer("get_weekly_chart");
    fakeBridge.defer("get_sessions");
    render(<GameHeader onOpenSettings={() => {}} />);
    expect(fakeBridge.calls.map((c) => [c.name, c.args])).toEqual([
      ["get_stats", { gameId: 1 }],
      ["get_weekly_chart", { gameId: 1 }],
      ["get_sessions", { gameId: 1, limit: 50 }],
    ]);
    act(() => mainStore.getState().selectGame(2));
    expect(fakeBridge.callsOf("get_stats")).toEqual([{ gameId: 1 }, { gameId: 2 }]);
  });

  test("figures only once stats arrived; the gear opens settings", async () => {
    const onOpen = vi.fn();
    fakeBridge.on("get_stats", { total_hours: 0, this_week_hours: 12.345, total_sessions: 7, avg_session_mins: 3 });
    fakeBridge.on("get_weekly_chart", []);
    fakeBridge.on("get_sessions", []);
    render(<GameHeader onOpenSettings={onOpen} />);
    expect(screen.queryByText("THIS WEEK")).toBeNull();
    await flush();
    expect(screen.getByText("12.3H")).toBeTruthy();
    expect(screen.getByText("0.0H")).toBeTruthy();
    expect(screen.getByText("007")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Game settings"));
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["Game 1", false],
    ["🏁 Assetto Corsa Competizione", true],
  ])("the figures' tooltip holds all three, the session count too; %j is a long name: %s", async (name, long) => {
    mainStore.setState({ games: [makeGame(1, { name })] });
    fakeBridge.on("get_stats", { total_hours: 156.5, this_week_hours: 3.9, total_sessions: 89, avg_session_mins: 3 });
    fakeBridge.on("get_weekly_chart", []);
    fakeBridge.on("get_sessions", []);
    const { container } = render(<GameHeader onOpenSettings={() => {}} />);
    await flush();
    expect(screen.getByTitle("This week 3.9H · Total 156.5H · 89 sessions")).toBeTruthy();
    expect(container.querySelector(".game-header")!.hasAttribute("data-long")).toBe(long);
  });

  test("the name is underlined in the game colour while it runs", () => {
    fakeBridge.on("get_stats", new Promise(() => {}));
    render(<GameHeader onOpenSettings={() => {}} />);
    const name = screen.getByRole("heading", { name: "Game 1" });
    expect(name.style.borderBottom).toBe("");
    act(() => mainStore.getState().updateStatus(running(1, 0)));
    expect(name.style.borderBottom).toContain("1px solid");
    act(() => mainStore.getState().handleGameStopped(1));
    expect(name.style.borderBottom).toBe("");
  });
});

describe("now-playing bar", () => {
  test("shows the running game with the lowest id, whatever the list order", () => {
    mainStore.setState({
      games: [makeGame(5), makeGame(2)],
      statuses: { 5: running(5, Date.now()), 2: running(2, Date.now()), 1: { ...running(1, null), running: false } },
    });
    render(<NowPlayingBar />);
    expect(screen.getByTestId("now-playing").textContent).toContain("Game 2");
  });

  test("a running game missing from the list shows nothing", () => {
    mainStore.setState({ games: [makeGame(5)], statuses: { 2: running(2, 0), 5: running(5, 0) } });
    const { container } = render(<NowPlayingBar />);
    expect(container.textContent).toBe("");
  });

  test("the clock counts from session_start and restarts with it, its box as wide as its text", () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000_000);
    mainStore.setState({ statuses: { 1: running(1, 10_000_000 - 3725_000) } });
    render(<NowPlayingBar />);
    // The clock's box is sized by hand (it is contained), so it must follow the text's length.
    const width = (text: string) => (screen.getByText(text) as HTMLElement).style.width;
    expect(width("+1:02:05")).toBe("8ch");
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(width("+1:02:06")).toBe("8ch");
    act(() => mainStore.getState().updateStatus(running(1, Date.now() + 5000)));
    expect(width("+00:00")).toBe("6ch");
    act(() => mainStore.getState().updateStatus(running(1, Date.now() - 65_000)));
    expect(width("+01:05")).toBe("6ch");
    act(() => mainStore.getState().updateStatus(running(1, Date.now() - 3599_000)));
    expect(width("+59:59")).toBe("6ch");
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(width("+1:00:00")).toBe("8ch");
  });

  test("each tick replaces the clock's text and never edits a text node in place", async () => {
    // WebKitGTK runs its frame clock for half a second after an in-place edit
    // of a text node; a replaced text costs one repaint.
    vi.useFakeTimers();
    vi.setSystemTime(10_000_000);
    mainStore.setState({ statuses: { 1: running(1, 10_000_000 - 59_000) } });
    const { container } = render(<NowPlayingBar />);
    const edits: MutationRecord[] = [];
    const observer = new MutationObserver((records) => edits.push(...records));
    observer.observe(container, { subtree: true, characterData: true, childList: true });
    for (const shown of ["+01:00", "+01:01", "+01:02"]) {
      act(() => {
        vi.advanceTimersByTime(1000);
      });
      expect(screen.getByText(shown)).toBeTruthy();
    }
    await Promise.resolve();
    edits.push(...observer.takeRecords());
    observer.disconnect();
    expect(edits.filter((e) => e.type === "characterData")).toEqual([]);
    expect(edits.filter((e) => e.type === "childList").length).toBe(3);
  });

  test("a hidden window's clock stops; it catches up when the window shows", () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000_000);
    mainStore.setState({ statuses: { 1: running(1, 10_000_000 - 5_000) } });
    render(<NowPlayingBar />);
    expect(screen.getByText("+00:05")).toBeTruthy();
    const visibility = (state: DocumentVisibilityState) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
    };
    visibility("hidden");
    expect(vi.getTimerCount()).toBe(0);
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(screen.getByText("+00:05")).toBeTruthy();
    visibility("visible");
    expect(screen.getByText("+00:08")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(screen.getByText("+00:09")).toBeTruthy();
    delete (document as { visibilityState?: unknown }).visibilityState;
  });

  test("counts running and assigned companions; Launch only while one is idle", () => {
    mainStore.setState({
      statuses: { 1: running(1, 0, ["running", "running", "idle"]) },
      gameCompanions: { 1: [makeLink(1, 1, makeCompanion(100)), makeLink(2, 1, makeCompanion(101)), makeLink(3, 1, makeCompanion(102))] },
    });
    render(<NowPlayingBar />);
    const bar = screen.getByTestId("now-playing");
    expect(bar.textContent).toMatch(/02\/03Companions/);
    expect(screen.getByText("Launch")).toBeTruthy();
    act(() => mainStore.getState().updateStatus(running(1, 0, ["running", "error"])));
    expect(screen.queryByText("Launch")).toBeNull();
    act(() => mainStore.setState({ gameCompanions: {} }));
    expect(bar.textContent).toMatch(/01\/00Companions/);
  });

  test("Launch ignores clicks while its call is in flight", async () => {
    mainStore.setState({ statuses: { 1: running(1, 0, ["idle"]) } });
    const answer = fakeBridge.defer("launch_all_companions");
    render(<NowPlayingBar />);
    fireEvent.click(screen.getByText("Launch"));
    fireEvent.click(screen.getByText("Launch"));
    expect(fakeBridge.callsOf("launch_all_companions")).toEqual([{ gameId: 1 }]);
    answer.reject("launch failed");
    await flush();
    fireEvent.click(screen.getByText("Launch"));
    expect(fakeBridge.callsOf("launch_all_companions")).toHaveLength(2);
  });

  test.each([
    ["#e63946", /^linear-gradient\(to right, rgba\(230, 57, 70, 0\.1\d*\), transparent 60%\)$/],
    ["teal", /^$/],
  ])("tint for %s", (color, image) => {
    mainStore.setState({ games: [makeGame(1, { color })], statuses: { 1: running(1, 0) } });
    render(<NowPlayingBar />);
    expect(screen.getByTestId("now-playing").style.backgroundImage).toMatch(image);
  });
});
