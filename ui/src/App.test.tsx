vi.mock("./shell/bridge", () => import("./test/fakeBridge"));
// The views are other screens' business: stand-ins expose the props App passes.
vi.mock("./views/sidebar/Sidebar", () => ({
  Sidebar: (p: Record<string, (...a: unknown[]) => void> & { isAppSettingsOpen: boolean }) => (
    <nav data-testid="sidebar" data-settings-open={String(p.isAppSettingsOpen)}>
      <button onClick={() => p.onSelectGame(1)}>pick game 1</button>
      <button onClick={() => p.onSelectGame(2)}>pick game 2</button>
      <button onClick={() => p.onSelectCompanion(5)}>pick companion 5</button>
      <button onClick={() => p.onNewGame()}>new game</button>
      <button onClick={() => p.onNewCompanion()}>new companion</button>
      <button onClick={() => p.onOpenAppSettings()}>settings</button>
    </nav>
  ),
}));
vi.mock("./views/game/GameHeader", () => ({
  GameHeader: (p: { onOpenSettings: () => void }) => <button onClick={p.onOpenSettings}>gear</button>,
}));
vi.mock("./views/game/CompanionTable", () => ({ CompanionTable: () => <div data-testid="companions-tab" /> }));
vi.mock("./views/sessions/SessionsTab", () => ({ SessionsTab: () => <div data-testid="sessions-tab" /> }));
vi.mock("./views/game/NowPlayingBar", () => ({ NowPlayingBar: () => <div data-testid="now-playing" /> }));
vi.mock("./views/settings/SettingsScreen", () => ({
  SettingsScreen: (p: { onClose: () => void }) => <button onClick={p.onClose}>close settings</button>,
}));
vi.mock("./views/editors/GameEditor", () => ({
  GameEditor: (p: { game?: { name: string }; onClose: () => void }) => (
    <aside data-testid="game-editor">
      {p.game ? p.game.name : "new game"}
      <button onClick={p.onClose}>close game editor</button>
    </aside>
  ),
}));
vi.mock("./views/editors/CompanionEditor", () => ({
  CompanionEditor: (p: { companion?: { name: string }; onClose: () => void }) => (
    <aside data-testid="companion-editor">
      {p.companion ? p.companion.name : "new companion"}
      <button onClick={p.onClose}>close companion editor</button>
    </aside>
  ),
}));
vi.mock("./views/onboarding/OnboardingWizard", () => ({
  OnboardingWizard: (p: { onComplete: () => void }) => <button onClick={p.onComplete}>finish wizard</button>,
}));

import { act, fireEvent, render, screen } from "@testing-library/preact";
import { App } from "./App";
import { mainStore } from "./stores/mainStore";
import { fakeBridge } from "./test/fakeBridge";
import { makeCompanion, makeGame, makeStatus, programVersion } from "./test/fixtures";

const store = mainStore;
// Effects run when an act() ends; their answers land in the next round.
const settle = async () => {
  for (let round = 0; round < 3; round++)
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
};

function backend(settings: Record<string, string> | Error, games = [makeGame(1), makeGame(2)]) {
  if (settings instanceof Error) fakeBridge.fail("get_settings", settings.message);
  else fakeBridge.on("get_settings", settings);
  fakeBridge.on("get_games", games);
  fakeBridge.on("get_companions", [makeCompanion(5, { name: "Dash" })]);
  fakeBridge.on("get_game_companions", []);
  fakeBridge.on("get_status", []);
}

async function start(settings: Record<string, string> | Error = { onboarding_completed: "true" }, games?: ReturnType<typeof makeGame>[]) {
  backend(settings, games);
  const view = render(<App />);
  await settle();
  return view;
}

beforeEach(() => {
  fakeBridge.reset();
  store.setState(store.getInitialState(), true);
});

describe("onboarding gate", () => {
  test("shows a blank area, without a title bar, until the settings answer", async () => {
    backend({});
    const settings = fakeBridge.defer("get_settings");
    const { container } = render(<App />);
    await settle();
    expect(screen.queryByLabelText("Minimize")).toBeNull();
    expect(screen.queryByText("finish wizard")).toBeNull();
    expect(container.textContent).toBe("");
    settings.resolveAll({ onboarding_completed: "true" });
    await settle();
    expect(screen.getByLabelText("Minimize")).toBeTruthy();
  });

  test.each([
    ["true", "main"],
    ["TRUE", "wizard"],
    ["1", "wizard"],
    ["false", "wizard"],
    [undefined, "wizard"],
  ])("onboarding_completed %s opens the %s", async (value, shown) => {
    await start(value === undefined ? {} : { onboarding_completed: value });
    expect(screen.queryByLabelText("Minimize") !== null).toBe(shown === "main");
    expect(screen.queryByText("finish wizard") !== null).toBe(shown === "wizard");
    expect(fakeBridge.callsOf("get_games")).toHaveLength(shown === "main" ? 1 : 0);
  });

  test("live status and appearance start at once, also under the wizard", async () => {
    await start({ onboarding_completed: "false" });
    expect(fakeBridge.callsOf("get_status")).toHaveLength(1);
    const events = fakeBridge.listening();
    for (const name of ["game-started", "game-stopped", "status-update"]) expect(events).toContain(name);
    expect(events).not.toContain("companions-closed");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  test("finishing the wizard shows the main window", async () => {
    await start({ onboarding_completed: "false" });
    fireEvent.click(screen.getByText("finish wizard"));
    expect(screen.getByLabelText("Minimize")).toBeTruthy();
  });

  test.each([
    ["the settings read", () => backend(new Error("poisoned lock: another task failed inside"))],
    ["the game load", () => (backend({ onboarding_completed: "true" }), fakeBridge.fail("get_games", "db gone"))],
  ])("a failure of %s is logged and the main window shows without games", async (_case, arrange) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    arrange();
    render(<App />);
    await settle();
    expect(log).toHaveBeenCalledWith("Failed to read onboarding state", expect.anything());
    expect(screen.getByText("No games configured")).toBeTruthy();
    log.mockRestore();
  });
});

describe("empty state and title bar", () => {
  test("a fresh program shows the empty state with the version", async () => {
    const { container } = await start({ onboarding_completed: "true" }, []);
    expect(screen.getByText("No games configured")).toBeTruthy();
    expect(screen.getByText("Add game")).toBeTruthy();
    expect(container.textContent).toContain(
      "Tovrin detects running sim racing titlesand launches your companion apps automatically",
    );
    expect(screen.getAllByText(`v${programVersion}`)).toHaveLength(2);
    expect(container.textContent).toContain("TOVRIN");
    fireEvent.click(screen.getByText("Add game"));
    expect(screen.getByTestId("game-editor").textContent).toContain("new game");
  });

  test("a failed version read shows dev in the title bar and the empty state", async () => {
    fakeBridge.fail("plugin:app|version", "refused");
    await start({ onboarding_completed: "true" }, []);
    expect(screen.getAllByText("vdev")).toHaveLength(2);
  });

  test("minimise and close to tray send the window commands for this window", async () => {
    await start();
    fireEvent.click(screen.getByLabelText("Minimize"));
    fireEvent.click(screen.getByLabelText("Close to tray"));
    expect(fakeBridge.callsOf("plugin:window|minimize")).toEqual([{ label: "main" }]);
    expect(fakeBridge.callsOf("plugin:window|hide")).toEqual([{ label: "main" }]);
  });

  test("the bar and its groups drag the window; the wordmark, version and buttons do not", async () => {
    await start();
    const minimize = screen.getByLabelText("Minimize");
    const right = minimize.parentElement!;
    const bar = right.parentElement!;
    const left = bar.firstElementChild!;
    for (const el of [bar, left, right]) expect(el.hasAttribute("data-tovrin-drag-region")).toBe(true);
    for (const el of [minimize, screen.getByLabelText("Close to tray"), ...Array.from(left.children)])
      expect(el.hasAttribute("data-tovrin-drag-region")).toBe(false);
    expect(left.textContent).toBe(`TOVRINv${programVersion}`);
  });
});

describe("selection and panels", () => {
  test("the first game is selected after the load, with its links and the companions tab", async () => {
    await start({ onboarding_completed: "true" }, [makeGame(2), makeGame(1)]);
    expect(store.getState().selectedGameId).toBe(2);
    expect(fakeBridge.callsOf("get_game_companions")).toEqual([{ gameId: 2 }]);
    expect(screen.getByTestId("companions-tab")).toBeTruthy();
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("companions");
  });

  test("the chosen tab stays when another game is chosen", async () => {
    await start();
    fireEvent.click(screen.getByText("sessions"));
    fireEvent.click(screen.getByText("pick game 2"));
    await settle();
    expect(store.getState().selectedGameId).toBe(2);
    expect(screen.getByTestId("sessions-tab")).toBeTruthy();
  });

  test("a chosen companion opens its editor with the current record and leaves a neutral main area", async () => {
    await start();
    fireEvent.click(screen.getByText("pick companion 5"));
    await settle();
    expect(store.getState().selectedGameId).toBeNull();
    expect(screen.getByTestId("companion-editor").textContent).toContain("Dash");
    expect(screen.queryByText("No games configured")).toBeNull();
    expect(screen.getByTestId("main-neutral")).toBeTruthy();

    act(() => store.setState({ companions: [makeCompanion(5, { name: "Dash 2" })] }));
    expect(screen.getByTestId("companion-editor").textContent).toContain("Dash 2");
  });

  test("closing the companion editor selects nothing; choosing a game selects it again", async () => {
    await start();
    fireEvent.click(screen.getByText("pick companion 5"));
    await settle();
    fireEvent.click(screen.getByText("close companion editor"));
    await settle();
    expect(screen.queryByTestId("companion-editor")).toBeNull();
    expect(store.getState()).toMatchObject({ selectedGameId: null, selectedCompanionId: -1 });
    expect(screen.getByTestId("main-neutral")).toBeTruthy();
    fireEvent.click(screen.getByText("pick game 1"));
    expect(store.getState().selectedGameId).toBe(1);
  });

  test("the settings button closes an open editor and fills the main area", async () => {
    await start();
    fireEvent.click(screen.getByText("gear"));
    expect(screen.getByTestId("game-editor").textContent).toContain("Game 1");
    fireEvent.click(screen.getByText("settings"));
    expect(screen.queryByTestId("game-editor")).toBeNull();
    expect(screen.getByTestId("sidebar").getAttribute("data-settings-open")).toBe("true");
    fireEvent.click(screen.getByText("close settings"));
    expect(screen.getByText("gear")).toBeTruthy();
  });

  test("an add button opens its panel beside the settings screen", async () => {
    await start();
    fireEvent.click(screen.getByText("settings"));
    fireEvent.click(screen.getByText("new companion"));
    expect(screen.getByText("close settings")).toBeTruthy();
    expect(screen.getByTestId("companion-editor").textContent).toContain("new companion");
  });

  test("the now-playing bar shows while any game runs", async () => {
    await start();
    expect(screen.queryByTestId("now-playing")).toBeNull();
    act(() => store.getState().updateStatus(makeStatus(2, [], { running: true })));
    expect(screen.getByTestId("now-playing")).toBeTruthy();
    act(() => store.getState().handleGameStopped(2));
    expect(screen.queryByTestId("now-playing")).toBeNull();
  });
});
