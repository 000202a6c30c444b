import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
  type Modifier,
} from "@dnd-kit/core";
import { SortableContext, arrayMove, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { useState } from "preact/hooks";
import type { GameCompanion } from "../../api";
import { Button, EmptyTableRow, Label, Plus, lineStroke } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { AddCompanionsDialog } from "./AddCompanionDialog";
import { companionColumns as columns } from "./companionColumns";
import { CompanionTableRow } from "./CompanionTableRow";
import { statusOfCompanion } from "./statusLabels";

const noLinks: GameCompanion[] = [];
const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });

/** The new id order after dropping `activeId` on `overId`, or null when nothing moves. */
export function reorderedIds(links: GameCompanion[], activeId: unknown, overId: unknown): number[] | null {
  if (overId == null || activeId === overId) return null;
  const from = links.findIndex((l) => l.id === activeId);
  const to = links.findIndex((l) => l.id === overId);
  if (from < 0 || to < 0) return null;
  return arrayMove(links, from, to).map((l) => l.id);
}

export function CompanionTable() {
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const links = mainStore((s) => (s.selectedGameId != null ? s.gameCompanions[s.selectedGameId] : undefined)) ?? noLinks;
  const gameStatus = mainStore((s) => (s.selectedGameId != null ? s.statuses[s.selectedGameId] : undefined));
  const [dialogOpen, setDialogOpen] = useState(false);
  // The handle also moves its row from the keyboard: Space or Enter picks it
  // up, the arrows move it a row at a time, Space or Enter puts it down
  // (stored as a drop of the pointer is) and Escape puts it back.
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  if (selectedGameId == null) return null;

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    const gameId = mainStore.getState().selectedGameId;
    if (gameId == null) return;
    const ids = reorderedIds(links, active.id, over?.id);
    if (ids) mainStore.getState().reorderGameCompanions(gameId, ids).catch(() => {});
  };

  return (
    <div class="flex flex-col">
      <div data-one-line class="companion-line h-7 pr-2 flex items-center border-b border-rule-strong">
        <span class={columns.edge} />
        <span class={columns.handle} />
        <Label level="micro" className={columns.position}>
          #
        </Label>
        <span class={columns.icon} />
        <Label level="micro" className={columns.name}>
          Companion
        </Label>
        <span class="companion-cells">
          <Label level="micro" className={`${columns.delay} text-right`}>
            Delay
          </Label>
          <Label level="micro" className={columns.autoClose}>
            Ac
          </Label>
          <Label level="micro" className={columns.status}>
            Status
          </Label>
        </span>
        <span class={columns.action} />
        <span class={columns.action} />
      </div>

      {links.length === 0 ? (
        <EmptyTableRow label="No companions assigned" />
      ) : (
        <DndContext sensors={sensors} collisionDetection={closestCenter} modifiers={[verticalOnly]} onDragEnd={onDragEnd}>
          <SortableContext items={links.map((l) => l.id)} strategy={verticalListSortingStrategy}>
            {links.map((gc, index) => (
              <CompanionTableRow
                key={gc.id}
                gameCompanion={gc}
                index={index}
                status={statusOfCompanion(gameStatus, gc.companion_id)}
              />
            ))}
          </SortableContext>
        </DndContext>
      )}

      <div class="px-4 py-3 border-t border-rule">
        <Button variant="ghost" size="sm" iconLeft={<Plus size={11} strokeWidth={lineStroke} />} onClick={() => setDialogOpen(true)}>
          Add companion
        </Button>
      </div>

      <AddCompanionsDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </div>
  );
}
