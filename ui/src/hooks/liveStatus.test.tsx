vi.mock("../shell/bridge", () => import("../test/fakeBridge"));
import { render } from "@testing-library/preact";
import { unmount } from "../test/unmount";
import { useGameEvents } from "./useGameEvents";
import { useStatusPolling } from "./useStatusPolling";
import { mainStore } from "../stores/mainStore";
import { fakeBridge } from "../test/fakeBridge";
import { makeStatus, running } from "../test/fixtures";

const store = mainStore;
// Answers travel through several promise hops; let them all land.
const settle = async () => {
  await vi.advanceTimersByTimeAsync(200);
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function Live({ interval }: { interval?: number }) {
  useGameEvents();
  useStatusPolling(interval);
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  fakeBridge.reset();
  store.setState(store.getInitialState(), true);
});
afterEach(async () => {
  // Unmounting undoes subscriptions asynchronously: let that finish here.
  unmount();
  await settle();
  vi.useRealTimers();
});

describe("polling", () => {
  test("polls at mount and every 5000 ms, not in between, and stops at unmount", async () => {
    fakeBridge.on("get_status", []);
    const view = render(<Live />);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4999);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10000);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(4);
    view.unmount();
    await vi.advanceTimersByTimeAsync(20000);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(4);
  });

  test("each answered status is written in order; an empty answer leaves statuses empty", async () => {
    const answers = fakeBridge.defer("get_status");
    render(<Live />);
    answers.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().statuses).toEqual({});
    answers.resolve([makeStatus(2), makeStatus(1, [running(1, 10)])]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(Object.keys(store.getState().statuses)).toEqual(["1", "2"]);
    expect(store.getState().statuses[1].companion_statuses).toEqual([running(1, 10)]);
  });

  test("a poll keeps its tick while the previous one is unanswered, and a late answer is still applied after unmount", async () => {
    const answers = fakeBridge.defer("get_status");
    const view = render(<Live />);
    await vi.advanceTimersByTimeAsync(5000);
    expect(answers.pending).toBe(2);
    view.unmount();
    answers.resolve([makeStatus(3)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().statuses[3]).toEqual(makeStatus(3));
  });

  test("a failed poll is ignored and the next tick polls again; events still apply meanwhile", async () => {
    fakeBridge.fail("get_status", "poisoned lock: another task failed inside");
    render(<Live />);
    await vi.advanceTimersByTimeAsync(0);
    fakeBridge.emit("game-started", { game_id: 4 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(2);
    expect(store.getState().statuses[4].running).toBe(true);
  });

  test("the interval is the hook's argument", async () => {
    fakeBridge.on("get_status", []);
    render(<Live interval={1000} />);
    await vi.advanceTimersByTimeAsync(3000);
    expect(fakeBridge.callsOf("get_status")).toHaveLength(4);
  });
});

describe("events", () => {
  test("subscribes to the three game events at mount, not to companions-closed", async () => {
    fakeBridge.on("get_status", []);
    render(<Live />);
    await vi.advanceTimersByTimeAsync(0);
    expect(fakeBridge.listening().sort()).toEqual(["game-started", "game-stopped", "status-update"]);
    expect(fakeBridge.callsOf("plugin:event|listen")[0]).toMatchObject({ target: { kind: "Any" } });
  });

  test("start, update and stop of a game reach the store", async () => {
    fakeBridge.on("get_status", []);
    vi.setSystemTime(50_000);
    render(<Live />);
    await vi.advanceTimersByTimeAsync(0);

    fakeBridge.emit("game-started", { game_id: 1 });
    expect(store.getState().statuses[1]).toEqual(makeStatus(1, [], { session_start: 50_000 }));

    const fromMonitor = makeStatus(1, [running(7, 70)], { session_start: 42_000 });
    fakeBridge.emit("status-update", fromMonitor);
    expect(store.getState().statuses[1]).toEqual(fromMonitor);

    fakeBridge.emit("game-stopped", { game_id: 1 });
    expect(store.getState().statuses[1]).toEqual(
      makeStatus(1, [{ companion_id: 7, pid: null, status: "idle", error: null }], { running: false, session_start: null }),
    );
  });

  test("unmount waits for the subscriptions and then undoes all three", async () => {
    fakeBridge.on("get_status", []);
    const listen = fakeBridge.defer<number>("plugin:event|listen");
    const view = render(<Live />);
    view.unmount();
    await settle();
    expect(fakeBridge.callsOf("plugin:event|unlisten")).toEqual([]);
    listen.resolve(11);
    listen.resolve(12);
    listen.resolve(13);
    await settle();
    expect(fakeBridge.callsOf("plugin:event|unlisten").map((a) => a.eventId).sort()).toEqual([11, 12, 13]);
    expect(fakeBridge.emit("game-started", { game_id: 1 })).toBe(0);
  });

  test("one failed subscription skips every unlisten at unmount", async () => {
    fakeBridge.on("get_status", []);
    const listen = fakeBridge.defer<number>("plugin:event|listen");
    const view = render(<Live />);
    listen.resolve(1);
    listen.reject("refused");
    listen.resolve(3);
    await settle();
    view.unmount();
    await settle();
    expect(fakeBridge.callsOf("plugin:event|unlisten")).toEqual([]);
  });
});
