import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useEffect, useRef, useState } from "preact/hooks";
import type { CompanionStatus, GameCompanion } from "../../api";
import { GameIcon, GripVertical, IconButton, Mono, Play, Square, StatusDot, X, joinClasses, lineStroke } from "../../components";
import { closesWithGameReason, isInProtonPrefix } from "../../lib/protonPrefix";
import { mainStore } from "../../stores/mainStore";
import { compactField } from "./compactField";
import { companionColumns as columns } from "./companionColumns";
import { parseDelay } from "./format";
import { statusLook, statusTitle } from "./statusLabels";

export interface CompanionTableRowProps {
  gameCompanion: GameCompanion;
  status?: CompanionStatus;
  index: number;
}

const ignore = () => {};

/**
 * Whether the link's companion closes when its game stops: a companion in a
 * Proton prefix always does, since the game could not start again while it runs.
 */
export function closesWithGame(gc: GameCompanion): boolean {
  return gc.auto_close || isInProtonPrefix(gc.companion.exe_path);
}

/** Everything the row shows, for its tooltip: the columns that give way in a narrow main area are in it. */
export function companionTooltip(gc: GameCompanion, index: number): string {
  return [
    `${String(index + 1).padStart(2, "0")} ${gc.companion.name}`,
    `launch delay +${gc.launch_delay}s`,
    isInProtonPrefix(gc.companion.exe_path)
      ? "closes with the game (it runs in the game's Proton prefix)"
      : gc.auto_close
        ? "closes with the game"
        : "stays open after the game",
  ].join(" · ");
}

export function CompanionTableRow({ gameCompanion: gc, status, index }: CompanionTableRowProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: gc.id,
    transition: { duration: 200, easing: "ease" },
  });
  const running = status?.status === "running";
  const look = statusLook(status);

  const toggleRun = () => {
    const { launchCompanion, killCompanion } = mainStore.getState();
    (running ? killCompanion(gc.companion_id) : launchCompanion(gc.companion_id)).catch(ignore);
  };

  return (
    <div
      ref={setNodeRef}
      data-testid="companion-row"
      data-one-line
      title={companionTooltip(gc, index)}
      style={{ transform: CSS.Translate.toString(transform), transition, opacity: gc.enabled ? undefined : 0.4 }}
      class={joinClasses(
        "companion-line h-9 pr-2 flex items-center border-t border-rule",
        isDragging ? "relative z-10 bg-bg-row-on" : "hover:bg-bg-row",
      )}
    >
      <span class={`${columns.edge} self-stretch`} />
      <button
        type="button"
        ref={setActivatorNodeRef}
        {...(attributes as unknown as Record<string, unknown>)}
        {...(listeners as Record<string, unknown>)}
        aria-label="Drag to reorder"
        class={`row-reveal ${columns.handle} h-5 flex items-center justify-center text-fg-ghost transition-opacity duration-150 cursor-grab active:cursor-grabbing touch-none`}
      >
        <GripVertical size={12} strokeWidth={1.5} />
      </button>
      <span class={columns.position}>
        <Mono pad={2} className="text-10 text-fg-ghost">
          {index + 1}
        </Mono>
      </span>
      <span class={`${columns.icon} h-5 flex items-center justify-center`}>
        <GameIcon icon={gc.companion.icon} size={16} />
      </span>
      <span class={`${columns.name} truncate text-13 text-fg`}>{gc.companion.name}</span>
      <span class="companion-cells">
        <span class={`${columns.delay} flex justify-end`}>
          <DelayCell gc={gc} />
        </span>
        <span class={columns.autoClose} title={isInProtonPrefix(gc.companion.exe_path) ? closesWithGameReason : undefined}>
          {closesWithGame(gc) ? (
            <span class="text-10 tracking-[0.06em] font-medium text-fg-mute">AC</span>
          ) : (
            <span class="text-10 text-fg-ghost">·</span>
          )}
        </span>
        <button
          type="button"
          onClick={toggleRun}
          aria-label={running ? "Stop companion" : "Launch companion"}
          title={statusTitle(status)}
          class={`${columns.status} h-7 flex items-center justify-start gap-1.5 rounded-tight hover:bg-bg-row-on`}
        >
          <StatusDot variant={look.variant} pulse={look.variant === "run"} />
          <span class={joinClasses("text-10 tracking-[0.06em] font-medium", look.colour)}>{look.label}</span>
        </button>
      </span>
      <IconButton
        onClick={toggleRun}
        label={running ? "Stop" : "Launch"}
        className={joinClasses(
          columns.action,
          "h-7 rounded-tight transition-colors duration-120",
          running
            ? "text-status-err hover:bg-[oklch(65%_0.22_25/0.1)]"
            : "text-fg-mute hover:text-status-run hover:bg-[oklch(75%_0.18_145/0.1)]",
        )}
      >
        {running ? <Square size={12} strokeWidth={lineStroke} /> : <Play size={12} strokeWidth={lineStroke} />}
      </IconButton>
      <IconButton
        onClick={() => mainStore.getState().removeGameCompanion(gc.id, gc.game_id).catch(ignore)}
        label="Remove from game"
        className={joinClasses(
          "row-reveal",
          columns.action,
          "h-7 rounded-tight text-fg-ghost hover:text-status-err hover:bg-[oklch(65%_0.22_25/0.08)] transition-colors duration-120",
        )}
      >
        <X size={12} strokeWidth={lineStroke} />
      </IconButton>
    </div>
  );
}

/**
 * The launch delay, edited in place; Enter or leaving the field commits once,
 * Escape discards. After Enter or Escape the focus stays on the delay.
 */
export function DelayCell({ gc }: { gc: GameCompanion }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(String(gc.launch_delay));
  const input = useRef<HTMLInputElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  // Set once Enter or Escape has closed the field, so the blur that follows does nothing.
  const closed = useRef(false);
  // Set when a key closed the field: the focus goes to the delay again.
  const byKey = useRef(false);

  useEffect(() => {
    if (editing) input.current?.focus();
    else if (byKey.current) {
      byKey.current = false;
      button.current?.focus();
    }
  }, [editing]);

  const open = () => {
    closed.current = false;
    setText(String(gc.launch_delay));
    setEditing(true);
  };

  const commit = (value: string) => {
    if (closed.current) return;
    closed.current = true;
    setEditing(false);
    const delay = parseDelay(value);
    if (delay === gc.launch_delay) return;
    mainStore
      .getState()
      .updateGameCompanion({
        id: gc.id,
        launch_delay: delay,
        auto_close: gc.auto_close,
        enabled: gc.enabled,
        sort_order: gc.sort_order,
      })
      .catch(ignore);
  };

  const cancel = () => {
    closed.current = true;
    setEditing(false);
  };

  if (!editing) {
    return (
      <button
        ref={button}
        type="button"
        onClick={open}
        title="Launch delay (seconds)"
        class="text-11 text-fg-mute hover:text-stamp transition-colors duration-120"
      >
        <Mono>{`+${gc.launch_delay}s`}</Mono>
      </button>
    );
  }
  return (
    <input
      ref={input}
      type="number"
      min={0}
      aria-label="Launch delay (seconds)"
      value={text}
      onInput={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          byKey.current = true;
          commit(e.currentTarget.value);
        } else if (e.key === "Escape") {
          // Handled here: the editor panel beside the table must not close on it.
          e.preventDefault();
          byKey.current = true;
          cancel();
        }
      }}
      onBlur={(e) => commit(e.currentTarget.value)}
      class="w-12 h-6 text-right [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none"
      style={compactField}
    />
  );
}
