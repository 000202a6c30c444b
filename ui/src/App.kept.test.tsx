// A page whose last document kept its state (its process ended while the
// window was hidden): it starts where the player left it.
const sent = vi.hoisted(() => {
  const messages: string[] = [];
  window.__TOVRIN_KEPT__ = {
    selectedGameId: 2,
    tab: "sessions",
    view: "main",
    appearance: { theme: "light", fontSize: "large", compactMode: false },
  };
  return messages;
});

vi.mock("./shell/bridge", () => import("./test/fakeBridge"));
vi.mock("./views/sidebar/Sidebar", () => ({
  Sidebar: (p: { onOpenAppSettings: () => void; selectedGameId: number | null }) => (
    <nav data-testid="sidebar" data-selected={String(p.selectedGameId)}>
      <button onClick={() => p.onOpenAppSettings()}>settings</button>
    </nav>
  ),
}));
vi.mock("./views/game/GameHeader", () => ({ GameHeader: () => <div /> }));
vi.mock("./views/game/CompanionTable", () => ({ CompanionTable: () => <div data-testid="companions-tab" /> }));
vi.mock("./views/sessions/SessionsTab", () => ({ SessionsTab: () => <div data-testid="sessions-tab" /> }));
vi.mock("./views/settings/SettingsScreen", () => ({ SettingsScreen: () => <div data-testid="settings-screen" /> }));

import { act, fireEvent, render, screen } from "@testing-library/preact";
import { App } from "./App";
import { fakeBridge } from "./test/fakeBridge";
import { makeGame } from "./test/fixtures";
import { installProgramRelay } from "./test/programRelay";

installProgramRelay({ tovrinKeep: (m: string) => sent.push(m) });

const settle = async () => {
  for (let round = 0; round < 3; round++)
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
};

test("the kept game, tab and look come back, and a change is kept for the next document", async () => {
  // The look is there before the stored settings answer.
  expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  expect(document.documentElement.style.getPropertyValue("--text-mult")).toBe("1.15");
  fakeBridge.on("get_settings", { onboarding_completed: "true", theme: "light", font_size: "large", compact_mode: "spacious" });
  fakeBridge.on("get_games", [makeGame(1), makeGame(2)]);
  fakeBridge.on("get_companions", []);
  fakeBridge.on("get_game_companions", []);
  fakeBridge.on("get_status", []);
  render(<App />);
  await settle();
  expect(screen.getByTestId("sidebar").getAttribute("data-selected")).toBe("2");
  expect(screen.getByTestId("sessions-tab")).toBeTruthy();

  fireEvent.click(screen.getByText("settings"));
  await settle();
  expect(screen.getByTestId("settings-screen")).toBeTruthy();
  const last = JSON.parse(sent[sent.length - 1]);
  expect(last).toMatchObject({ selectedGameId: 2, tab: "sessions", view: "app-settings" });
  expect(last.appearance).toEqual({ theme: "light", fontSize: "large", compactMode: false });
});
