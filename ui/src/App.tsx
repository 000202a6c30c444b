import { useEffect, useState } from "preact/hooks";
import { api, type Companion, type Game } from "./api";
import { Tabs } from "./components";
import { spaciousMultiplier, textMultiplier, useAppearance } from "./hooks/useAppearance";
import { useGameEvents } from "./hooks/useGameEvents";
import { useKeptScroll } from "./hooks/useKeptScroll";
import { useStatusPolling } from "./hooks/useStatusPolling";
import { anyGameRunning, mainStore } from "./stores/mainStore";
import { holdPageAwake, isNumberOrNull, isOneOf, keep, keptValue } from "./shell/keptState";
import { EmptyState } from "./frame/EmptyState";
import { columnWidths, unitsOf, useMainLayout } from "./frame/mainLayout";
import { TitleBar } from "./frame/TitleBar";
import { useUpdater } from "./update/useUpdater";
import { UpdateBanner } from "./update/UpdateBanner";
import { Sidebar } from "./views/sidebar/Sidebar";
import { GameHeader } from "./views/game/GameHeader";
import { CompanionTable } from "./views/game/CompanionTable";
import { NowPlayingBar } from "./views/game/NowPlayingBar";
import { SessionsTab } from "./views/sessions/SessionsTab";
import { GameEditor } from "./views/editors/GameEditor";
import { CompanionEditor } from "./views/editors/CompanionEditor";
import { OnboardingWizard } from "./views/onboarding/OnboardingWizard";
import { SettingsScreen } from "./views/settings/SettingsScreen";

export type OnboardingState = "pending" | "wizard" | "main";
export type Tab = "companions" | "sessions";
export type View = "main" | "app-settings";
export type Panel =
  | { kind: "game-new" }
  | { kind: "game-edit"; game: Game }
  | { kind: "companion-new" }
  | { kind: "companion-edit"; companion: Companion };

const tabs: Tab[] = ["companions", "sessions"];
const views: View[] = ["main", "app-settings"];

/** The selected game's tab, scrolled as the player left it. */
function TabArea({ tab, gameId }: { tab: Tab; gameId: number }) {
  const ref = useKeptScroll<HTMLDivElement>("main", `${gameId}/${tab}`);
  return (
    <div ref={ref} class="min-h-0 flex-1 overflow-y-auto" data-testid="tab-area">
      {tab === "companions" ? <CompanionTable /> : <SessionsTab />}
    </div>
  );
}

export function App() {
  // Live status, appearance and the update check run from the first moment,
  // also behind the blank start screen and the wizard.
  useGameEvents();
  useStatusPolling();
  const { fontSize, compactMode } = useAppearance();
  const { status: updateStatus, dismissBanner } = useUpdater();

  const [onboarding, setOnboarding] = useState<OnboardingState>("pending");
  // The tab and the screen come back as the player left them when the page's document is new.
  const [tab, setTab] = useState<Tab>(() => keptValue("tab", isOneOf(tabs)) ?? "companions");
  const [view, setView] = useState<View>(() => keptValue("view", isOneOf(views)) ?? "main");
  const [panel, setPanel] = useState<Panel | null>(null);
  useEffect(() => keep("tab", tab), [tab]);
  useEffect(() => keep("view", view), [view]);
  // An editor's input would be lost with the page's process.
  useEffect(() => (panel ? holdPageAwake() : undefined), [panel]);

  const games = mainStore((s) => s.games);
  const companions = mainStore((s) => s.companions);
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const selectedCompanionId = mainStore((s) => s.selectedCompanionId);
  const running = mainStore((s) => anyGameRunning(s.statuses));
  const loadGames = mainStore((s) => s.loadGames);
  const selectGame = mainStore((s) => s.selectGame);
  const selectCompanion = mainStore((s) => s.selectCompanion);
  const units = unitsOf(textMultiplier(fontSize), compactMode ? 1 : spaciousMultiplier);
  const layout = useMainLayout(panel !== null, units, view === "app-settings");

  useEffect(() => {
    let alive = true;
    (async () => {
      try {
        const settings = await api.getSettings();
        if (!alive) return;
        const completed = settings.onboarding_completed === "true";
        setOnboarding(completed ? "main" : "wizard");
        if (completed) await loadGames();
      } catch (error) {
        console.error("Failed to read onboarding state", error);
        if (alive) setOnboarding("main");
      }
    })();
    return () => {
      alive = false;
    };
  }, [loadGames]);

  // The first game is shown while nothing at all is selected, or the game the
  // last document showed.
  useEffect(() => {
    if (games.length === 0 || selectedGameId !== null || selectedCompanionId !== null) return;
    const keptId = keptValue("selectedGameId", isNumberOrNull);
    selectGame(games.some((g) => g.id === keptId) ? (keptId as number) : games[0].id);
  }, [games, selectedGameId, selectedCompanionId, selectGame]);

  // The companion editor always holds the current record of the selection.
  useEffect(() => {
    if (selectedCompanionId === null) return;
    const companion = companions.find((c) => c.id === selectedCompanionId);
    if (companion) setPanel({ kind: "companion-edit", companion });
  }, [selectedCompanionId, companions]);

  if (onboarding === "pending") return <div class="h-screen w-screen bg-bg" />;
  if (onboarding === "wizard") return <OnboardingWizard onComplete={() => setOnboarding("main")} />;

  const selectedGame = games.find((g) => g.id === selectedGameId);

  const onSelectGame = (id: number) => {
    setPanel(null);
    setView("main");
    selectGame(id);
  };
  const onSelectCompanion = (id: number) => {
    setView("main");
    selectCompanion(id);
  };
  const onNewGame = () => setPanel({ kind: "game-new" });
  const onNewCompanion = () => setPanel({ kind: "companion-new" });
  const onOpenAppSettings = () => {
    setPanel(null);
    setView("app-settings");
  };
  const closeGameEditor = () => setPanel(null);
  const closeCompanionEditor = () => {
    setPanel(null);
    selectCompanion(-1);
  };

  let main;
  if (view === "app-settings") {
    main = <SettingsScreen onClose={() => setView("main")} />;
  } else if (selectedGame) {
    main = (
      <>
        <GameHeader onOpenSettings={() => setPanel({ kind: "game-edit", game: selectedGame })} />
        <Tabs
          tabs={tabs}
          selected={tab}
          onSelect={setTab}
          className="h-8"
          tabClassName="main-tab px-4 text-10 font-medium uppercase tracking-[0.08em]"
          underlineInset="left-3 right-3"
        />
        <TabArea tab={tab} gameId={selectedGame.id} />
      </>
    );
  } else if (games.length === 0) {
    main = <EmptyState onNewGame={onNewGame} />;
  } else {
    // Games exist but none is selected (a companion is, or its editor just
    // closed): a neutral area, not the "no games" screen.
    main = <div class="flex-1" data-testid="main-neutral" />;
  }

  return (
    <div class="flex h-screen w-screen flex-col overflow-hidden bg-bg text-fg">
      <TitleBar />
      {updateStatus.kind === "available" && <UpdateBanner status={updateStatus} onDismiss={dismissBanner} />}
      <div class="flex min-h-0 flex-1">
        <Sidebar
          selectedGameId={selectedGameId}
          selectedCompanionId={selectedCompanionId}
          onSelectGame={onSelectGame}
          onSelectCompanion={onSelectCompanion}
          onNewGame={onNewGame}
          onNewCompanion={onNewCompanion}
          onOpenAppSettings={onOpenAppSettings}
          isAppSettingsOpen={view === "app-settings"}
        />
        {/* The main area and the editor: beside each other, or the editor as a sheet over a main
            area too narrow for both, which then takes no pointer or keyboard. */}
        <div ref={layout.ref} class="main-area relative flex min-w-0 flex-1" data-sheet={layout.sheet || undefined}>
          <main
            class="flex min-w-0 flex-1 flex-col"
            style={columnWidths(units)}
            data-narrow={layout.narrow || undefined}
            inert={layout.sheet}
          >
            {main}
          </main>
          {panel?.kind === "game-new" && <GameEditor key="game-new" onClose={closeGameEditor} />}
          {panel?.kind === "game-edit" && (
            <GameEditor key={`game-${panel.game.id}`} game={panel.game} onClose={closeGameEditor} />
          )}
          {panel?.kind === "companion-new" && <CompanionEditor key="companion-new" onClose={closeCompanionEditor} />}
          {panel?.kind === "companion-edit" && (
            <CompanionEditor
              key={`companion-${panel.companion.id}`}
              companion={panel.companion}
              onClose={closeCompanionEditor}
            />
          )}
        </div>
      </div>
      {running && <NowPlayingBar />}
    </div>
  );
}
