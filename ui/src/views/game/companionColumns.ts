/**
 * The companion table's column widths, shared by its header and its rows so
 * the two line up. Auto-close, the position and the delay (`col-*`) give way,
 * in that order, when the main area is too narrow for a row in one line
 * (styles/index.css). Delay and status widen with a large text size (the
 * main area's --col-delay and --col-status, frame/mainLayout.ts).
 */
export const companionColumns = {
  edge: "w-0.5 shrink-0",
  handle: "w-5 shrink-0",
  position: "col-position w-8 pr-2 shrink-0 text-right",
  icon: "w-5 mr-2 shrink-0",
  name: "flex-1 min-w-0",
  delay: "col-delay w-(--col-delay) pr-2 shrink-0",
  autoClose: "col-ac w-8 shrink-0 text-center",
  status: "w-(--col-status) px-2 shrink-0",
  action: "w-7 shrink-0",
};
