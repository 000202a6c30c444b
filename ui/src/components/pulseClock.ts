// The pulse of running status dots (class "pulse-run"): opacity from 1 to 0.6
// at half time and back, 1.5 s a cycle, along --ease-out-quart.
//
// A CSS animation would make the engine produce a frame for every display
// refresh while any dot pulses, for as long as a game runs. Here one timer
// drives every dot through held levels instead (1, 0.9, 0.8, 0.7, 0.6 and
// back): each level starts where the eased curve crosses half-way to it, so
// the fade keeps its shape while the page paints 8 frames a cycle instead of
// 90 (on a 6 px dot the steps cannot be told apart). All dots share one
// phase, so they change in the same frame: a frame more costs the engine
// more than the area that one frame repaints. Nothing runs while the
// document is hidden, and nothing pulses when the system asks for reduced
// motion.
//
// The level is written to the dot's data-pulse attribute, which a rule of the
// style sheet per level turns into the dot's colour (see .pulse-run).

export const PULSE_CYCLE_MS = 1500;

/** The dot's attribute that holds its level. */
export const PULSE_ATTRIBUTE = "data-pulse";

/** [start within the cycle (ms), opacity], from the curve cubic-bezier(0.4, 0, 0.1, 1). */
export const PULSE_LEVELS: readonly (readonly [number, number])[] = [
  [0, 1],
  [138, 0.9],
  [204, 0.8],
  [273, 0.7],
  [418, 0.6],
  [888, 0.7],
  [954, 0.8],
  [1023, 0.9],
  [1168, 1],
];

/** The level shown at a time of the shared timeline (ms). */
export function pulseLevelAt(timeMs: number): { opacity: number; nextInMs: number } {
  const phase = ((timeMs % PULSE_CYCLE_MS) + PULSE_CYCLE_MS) % PULSE_CYCLE_MS;
  let index = 0;
  while (index + 1 < PULSE_LEVELS.length && PULSE_LEVELS[index + 1][0] <= phase) index++;
  const next = index + 1 < PULSE_LEVELS.length ? PULSE_LEVELS[index + 1][0] : PULSE_CYCLE_MS;
  return { opacity: PULSE_LEVELS[index][1], nextInMs: next - phase };
}

const dots = new Set<HTMLElement>();
let timer: ReturnType<typeof setTimeout> | undefined;
let listening = false;

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function stop() {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
}

function tick() {
  timer = undefined;
  if (dots.size === 0 || document.visibilityState === "hidden") return;
  if (reducedMotion()) {
    for (const dot of dots) dot.removeAttribute(PULSE_ATTRIBUTE);
    return;
  }
  const { opacity, nextInMs } = pulseLevelAt(performance.now());
  for (const dot of dots) dot.setAttribute(PULSE_ATTRIBUTE, String(opacity));
  // A few ms late rather than early, so the next tick lands on the new level.
  timer = setTimeout(tick, nextInMs + 4);
}

function onVisibility() {
  stop();
  tick();
}

/** Lets the shared clock drive a dot until the returned undo runs. */
export function startPulse(dot: HTMLElement): () => void {
  dots.add(dot);
  if (!listening) {
    document.addEventListener("visibilitychange", onVisibility);
    listening = true;
  }
  if (timer === undefined) tick();
  else dot.setAttribute(PULSE_ATTRIBUTE, String(pulseLevelAt(performance.now()).opacity));
  return () => {
    dots.delete(dot);
    dot.removeAttribute(PULSE_ATTRIBUTE);
    if (dots.size > 0) return;
    stop();
    document.removeEventListener("visibilitychange", onVisibility);
    listening = false;
  };
}
