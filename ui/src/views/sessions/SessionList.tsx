import { useEffect } from "preact/hooks";
import type { Session } from "../../api";
import { EmptyTableRow, Label, Mono, StatusDot } from "../../components";
import { mainStore } from "../../stores/mainStore";
import { sessionStore } from "../../stores/sessionStore";
import { localDateTime } from "../../lib/dates";
import { formatSessionDuration } from "./format";

/** Everything the row shows, for its tooltip: the columns that give way in a narrow main area are in it. */
export function sessionTooltip(session: Session, index: number): string {
  const start = localDateTime(session.started_at);
  const companions = session.companions_launched;
  return [
    `Session ${String(index + 1).padStart(3, "0")}`,
    start ? `${start.date} ${start.time}` : null,
    session.duration_secs != null && session.duration_secs > 0 ? formatSessionDuration(session.duration_secs) : null,
    `${companions} ${companions === 1 ? "companion" : "companions"} launched`,
    session.ended_at == null ? "Live" : "Done",
  ]
    .filter((part) => part !== null)
    .join(" · ");
}

function SessionRow({ session, index }: { session: Session; index: number }) {
  const start = localDateTime(session.started_at);
  return (
    <div
      data-testid="session-row"
      data-one-line
      title={sessionTooltip(session, index)}
      class="session-line h-8 px-4 flex items-center gap-3 border-t border-rule hover:bg-bg-row transition-colors duration-120"
    >
      <span class="col-position w-10 shrink-0">
        <Mono pad={3} className="text-10 text-fg-ghost">
          {index + 1}
        </Mono>
      </span>
      <span class="flex-1 min-w-0 flex items-baseline gap-2">
        <Mono className="text-12 text-fg">{start ? start.date : "— — — —"}</Mono>
        <Mono className="col-time text-10 text-fg-ghost">{start ? start.time : "— —"}</Mono>
      </span>
      <span class="session-cells">
        <span class="w-(--col-duration) shrink-0 text-right">
          <Mono className="text-12 text-fg-mute">{formatSessionDuration(session.duration_secs)}</Mono>
        </span>
        <span class="col-comp w-(--col-comp) shrink-0 text-right">
          <Mono pad={2} className="text-12 text-fg-mute">
            {session.companions_launched}
          </Mono>
        </span>
        <span class="w-(--col-state) shrink-0 flex items-center justify-end gap-1.5">
          {session.ended_at == null ? (
            <>
              <StatusDot variant="run" pulse />
              <Label level="micro" className="text-status-run">
                Live
              </Label>
            </>
          ) : (
            <Label level="micro" className="text-fg-ghost">
              Done
            </Label>
          )}
        </span>
      </span>
    </div>
  );
}

export function SessionList() {
  const selectedGameId = mainStore((s) => s.selectedGameId);
  const sessions = sessionStore((s) => s.sessions);

  useEffect(() => {
    if (selectedGameId == null) return;
    sessionStore
      .getState()
      .loadSessions(selectedGameId)
      .catch(() => {});
  }, [selectedGameId]);

  if (selectedGameId == null) return null;
  return (
    <div class="flex flex-col">
      <div data-one-line class="session-line h-7 px-4 flex items-center gap-3 border-b border-rule-strong">
        <Label level="micro" className="col-position w-10 shrink-0">
          #
        </Label>
        <Label level="micro" className="flex-1 min-w-0">
          Date
        </Label>
        <span class="session-cells">
          <Label level="micro" className="w-(--col-duration) shrink-0 text-right">
            Duration
          </Label>
          <Label level="micro" className="col-comp w-(--col-comp) shrink-0 text-right">
            Comp
          </Label>
          <Label level="micro" className="w-(--col-state) shrink-0 text-right">
            Status
          </Label>
        </span>
      </div>
      {sessions.length === 0 ? (
        <EmptyTableRow label="No sessions yet" />
      ) : (
        sessions.map((session, index) => <SessionRow key={session.id} session={session} index={index} />)
      )}
    </div>
  );
}
