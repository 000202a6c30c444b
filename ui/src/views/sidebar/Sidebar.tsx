import { useEffect, useState } from "preact/hooks";
import { IconButton, Label, Mono, Plus, Section, Settings, Tabs, joinClasses, lineStroke } from "../../components";
import { useKeptScroll } from "../../hooks/useKeptScroll";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { CompanionRow, EmptyRule, GameRow } from "./SidebarRows";
import { WeekMiniChart } from "./WeekMiniChart";

export interface SidebarProps {
  selectedGameId: number | null;
  selectedCompanionId: number | null;
  onSelectGame: (id: number) => void;
  onSelectCompanion: (id: number) => void;
  onNewGame: () => void;
  onNewCompanion: () => void;
  onOpenAppSettings: () => void;
  isAppSettingsOpen: boolean;
}

const listTabs = ["games", "companions"] as const;
type ListTab = (typeof listTabs)[number];

export function Sidebar(props: SidebarProps) {
  const [tab, setTab] = useState<ListTab>("games");
  const list = useKeptScroll<HTMLDivElement>("sidebar", tab);
  const games = mainStore((s) => s.games);
  const companions = mainStore((s) => s.companions);
  const statuses = mainStore((s) => s.statuses);
  const chart = sessionStore((s) => s.weeklyChartByGame);

  // The chart follows the game list; a failed load keeps the last chart.
  useEffect(() => {
    sessionStore
      .getState()
      .loadWeeklyChartAllGames()
      .catch(() => {});
  }, [games]);

  const count = tab === "games" ? games.length : companions.length;

  return (
    <aside class="w-72 shrink-0 flex flex-col bg-bg-rail border-r border-rule min-h-0">
      <Tabs
        tabs={listTabs}
        selected={tab}
        onSelect={setTab}
        tabClassName="flex-1 h-9 px-3"
        underlineInset="left-4 right-4"
        label={(id) => <Label className="text-current">{id}</Label>}
      />

      <div class="flex items-center justify-between h-7 px-3 shrink-0 border-b border-rule">
        <div class="flex items-baseline gap-1.5">
          <Mono pad={2} className="text-10 text-fg-faint">
            {count}
          </Mono>
          <Label level="micro">{tab}</Label>
        </div>
        <IconButton
          label={tab === "games" ? "Add game" : "Add companion"}
          onClick={tab === "games" ? props.onNewGame : props.onNewCompanion}
          className="size-5 rounded-tight text-fg-mute hover:text-stamp hover:bg-bg-row transition-colors duration-120"
        >
          <Plus size={12} strokeWidth={lineStroke} />
        </IconButton>
      </div>

      <div ref={list} class="flex-1 min-h-0 overflow-y-auto py-1">
        {tab === "games" ? (
          games.length === 0 ? (
            <EmptyRule label="NO GAMES" />
          ) : (
            games.map((game) => (
              <GameRow
                key={game.id}
                game={game}
                isSelected={props.selectedGameId === game.id}
                status={statuses[game.id]}
                onClick={() => {
                  setTab("games");
                  props.onSelectGame(game.id);
                }}
              />
            ))
          )
        ) : companions.length === 0 ? (
          <EmptyRule label="NO COMPANIONS" />
        ) : (
          companions.map((companion) => (
            <CompanionRow
              key={companion.id}
              companion={companion}
              isSelected={props.selectedCompanionId === companion.id}
              onClick={() => {
                setTab("companions");
                props.onSelectCompanion(companion.id);
              }}
            />
          ))
        )}
      </div>

      {tab === "games" && chart.length > 0 && (
        <div class="p-3 border-t border-rule shrink-0">
          <Section label="THIS WEEK">
            <WeekMiniChart data={chart} />
          </Section>
        </div>
      )}

      <div class="px-2 py-1.5 border-t border-rule shrink-0">
        <button
          type="button"
          aria-label="App settings"
          onClick={props.onOpenAppSettings}
          class={joinClasses(
            "w-full h-7 px-2 flex items-center gap-2 rounded-tight transition-colors duration-120",
            props.isAppSettingsOpen ? "text-stamp bg-bg-row-on" : "text-fg-mute hover:text-fg hover:bg-bg-row",
          )}
        >
          <Settings size={13} strokeWidth={lineStroke} />
          <Label level="micro" className="text-current">
            Settings
          </Label>
        </button>
      </div>
    </aside>
  );
}
