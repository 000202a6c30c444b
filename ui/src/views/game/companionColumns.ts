/**
 * The companion table's column widths, shared by its header and its rows so
 * the two line up. Delay, auto-close and status stand in `.companion-cells`,
 * which moves them to a line of their own when the main area is narrow.
 * Delay and status widen with a large text size (the main area's
 * --col-delay and --col-status, frame/mainLayout.ts).
 */
export const companionColumns = {
  edge: "w-0.5 shrink-0",
  handle: "w-5 shrink-0",
  position: "w-8 pr-2 shrink-0 text-right",
  icon: "w-5 mr-2 shrink-0",
  name: "flex-1 min-w-0",
  delay: "w-(--col-delay) pr-2 shrink-0",
  autoClose: "w-8 shrink-0 text-center",
  status: "w-(--col-status) px-2 shrink-0",
  action: "w-7 shrink-0",
};
