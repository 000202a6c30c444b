// The whole page, through the real bridge, over 1,000 status updates and 200
// game runs: nothing it keeps alive (event listeners, store subscriptions,
// timers, store entries, bridge handlers, DOM nodes) may grow with them.
import { act, render } from "@testing-library/preact";
import type { CompanionStatus, GameStatus } from "./api";
import { App } from "./App";
import { bridgeHoldings } from "./shell/bridge";
import { mainStore } from "./stores/mainStore";
import { sessionStore } from "./stores/sessionStore";
import { installFakeProgram, type FakeProgram } from "./test/fakeProgram";
import { makeCompanion, makeGame, makeLink } from "./test/fixtures";

const RUNS = 200;
const UPDATES_PER_RUN = 5;

const games = [makeGame(1, { name: "Bench Racer" }), makeGame(2)];
const companions = [makeCompanion(11), makeCompanion(12), makeCompanion(13)];
const links = companions.map((c, i) => makeLink(100 + i, 1, c, { sort_order: i }));

// Every event listener and store subscription the page holds right now. A
// listener on an element that has left the document goes with the element.
const listeners = new Map<string, EventTarget>();
const liveListeners = () =>
  [...listeners.values()].filter((target) => !(target instanceof Node) || target.isConnected).length;
let nextTarget = 1;
const targetIds = new WeakMap<object, number>();
const listenerIds = new WeakMap<object, number>();
const idOf = (map: WeakMap<object, number>, o: object) => {
  if (!map.has(o)) map.set(o, nextTarget++);
  return map.get(o)!;
};
const keyOf = (target: EventTarget, type: string, listener: unknown, options?: boolean | EventListenerOptions) =>
  `${idOf(targetIds, target)} ${type} ${listener ? idOf(listenerIds, listener as object) : 0} ${
    typeof options === "boolean" ? options : !!options?.capture
  }`;
const { addEventListener, removeEventListener } = EventTarget.prototype;
let storeSubscriptions = 0;

function countedSubscribe<S>(store: { subscribe: (l: (s: S, p: S) => void) => () => void }) {
  const subscribe = store.subscribe;
  store.subscribe = (listener) => {
    storeSubscriptions++;
    const unsubscribe = subscribe(listener);
    let done = false;
    return () => {
      if (!done) storeSubscriptions--;
      done = true;
      unsubscribe();
    };
  };
  return () => {
    store.subscribe = subscribe;
  };
}

function domNodes(): number {
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
  let n = 0;
  while (walker.nextNode()) n++;
  return n;
}

function holdings() {
  const main = mainStore.getState();
  const sessions = sessionStore.getState();
  return {
    listeners: liveListeners(),
    storeSubscriptions,
    timers: vi.getTimerCount(),
    statuses: Object.keys(main.statuses).length,
    companionStatuses: Object.values(main.statuses).reduce((n, s) => n + s.companion_statuses.length, 0),
    linkLists: Object.keys(main.gameCompanions).length,
    links: Object.values(main.gameCompanions).reduce((n, l) => n + l.length, 0),
    sessionRows: sessions.sessions.length + sessions.weeklyChart.length + sessions.weeklyChartByGame.length,
    ...bridgeHoldings(),
    domNodes: domNodes(),
  };
}

let program: FakeProgram;
let backendStatus: GameStatus;
let restoreSubscribe: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame", "Date", "performance"],
  });
  vi.setSystemTime(1_700_000_000_000);
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    listeners.set(keyOf(this, type, listener, options), this);
    return addEventListener.call(this, type, listener, options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    listeners.delete(keyOf(this, type, listener, options));
    return removeEventListener.call(this, type, listener, options);
  };
  restoreSubscribe = [countedSubscribe(mainStore), countedSubscribe(sessionStore)];
  mainStore.setState(mainStore.getInitialState(), true);
  backendStatus = { game_id: 1, running: false, session_start: null, companion_statuses: [] };
  program = installFakeProgram({
    get_settings: () => ({ onboarding_completed: "true", theme: "dark", update_last_check: new Date().toISOString() }),
    get_games: () => games,
    get_companions: () => companions,
    get_game_companions: (args) => (args.gameId === 1 ? links : []),
    get_status: () => [backendStatus, { game_id: 2, running: false, session_start: null, companion_statuses: [] }],
    get_stats: () => ({ total_hours: 12.5, this_week_hours: 1.5, total_sessions: 7, avg_session_mins: 31 }),
    get_weekly_chart: () => Array.from({ length: 7 }, (_, i) => ({ date: `2024-01-0${i + 1}`, hours: i / 2 })),
    get_sessions: () => [],
    update_setting: () => true,
    "plugin:app|version": () => "0.4.0",
  });
});

afterEach(() => {
  program.uninstall();
  for (const restore of restoreSubscribe) restore();
  EventTarget.prototype.addEventListener = addEventListener;
  EventTarget.prototype.removeEventListener = removeEventListener;
  listeners.clear();
  vi.useRealTimers();
});

// Lets timers run for a while and every answer and effect land.
async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const companionStates = (step: number): CompanionStatus[] =>
  companions.map((c, i) => {
    const up = (step + i) % 3 !== 0;
    return { companion_id: c.id, pid: up ? 4000 + step * 3 + i : null, status: up ? "running" : "idle" };
  });

test("listeners, timers, store entries, bridge handlers and DOM nodes stay flat over 200 game runs", async () => {
  render(<App />);
  await pass(1000);
  expect(program.subscriptions().sort()).toEqual(["game-started", "game-stopped", "status-update", "trigger-update-check"]);

  let updates = 0;
  const whileRunning: ReturnType<typeof holdings>[] = [];
  const afterRun: ReturnType<typeof holdings>[] = [];
  for (let run = 0; run < RUNS; run++) {
    // The monitor sees the game start; its companions come and go while it
    // runs; every pass repeats its status and the page polls on its own.
    backendStatus = { game_id: 1, running: true, session_start: Date.now(), companion_statuses: [] };
    program.emit("game-started", { game_id: 1 });
    await pass(500);
    for (let step = 0; step < UPDATES_PER_RUN; step++) {
      backendStatus = { ...backendStatus, companion_statuses: companionStates(run + step) };
      if (step % 2 === 0) program.emit("status-update", backendStatus);
      // Odd steps: the answer of the next poll (every 5 s) carries the status.
      await pass(step % 2 === 0 ? 1500 : 5000);
      updates++;
    }
    expect(mainStore.getState().statuses[1].running).toBe(true);
    whileRunning.push(holdings());
    backendStatus = { game_id: 1, running: false, session_start: null, companion_statuses: companionStates(run).map((c) => ({ ...c, pid: null, status: "idle" })) };
    program.emit("game-stopped", { game_id: 1 });
    await pass(6000);
    expect(mainStore.getState().statuses[1].running).toBe(false);
    afterRun.push(holdings());
  }
  expect(updates).toBe(RUNS * UPDATES_PER_RUN);
  // The first run settles what the page keeps for good (its caches, the
  // chart); from then on every run ends where the one before ended.
  for (const [label, seen] of [["while running", whileRunning], ["after the run", afterRun]] as const) {
    const settled = seen[1];
    const differing = seen.slice(1).findIndex((h) => JSON.stringify(h) !== JSON.stringify(settled));
    expect({ label, run: differing === -1 ? "none" : differing + 1, holdings: seen[differing === -1 ? seen.length - 1 : differing + 1] }).toEqual({
      label,
      run: "none",
      holdings: settled,
    });
  }
  // Running, the page holds its clock, the pulse and the poll, and nothing more.
  expect(whileRunning[1].timers).toBeLessThanOrEqual(6);
}, 600_000);
