import { Mono } from "../components/Mono";
import { IconButton } from "../components/IconButton";
import { Minus, X, lineStroke } from "../components/icons";
import { appWindow } from "../shell/bridge";
import { useVersionText } from "./useVersionText";

const ignore = () => {};

/**
 * Stands in for the system's title bar. Only elements that themselves carry
 * the drag attribute move the window: the bar's background and the gaps of
 * its groups, not the wordmark, the version or the buttons.
 */
export function TitleBar() {
  const version = useVersionText();
  return (
    <div
      data-tovrin-drag-region=""
      class="flex h-9 shrink-0 items-center justify-between border-b border-rule bg-bg pl-3"
    >
      <div data-tovrin-drag-region="" class="flex items-baseline gap-2 select-none">
        <span class="flex items-baseline gap-0.5 text-14 font-bold tracking-[0.04em]">
          <span class="text-stamp">TOVR</span>
          <span class="text-fg">IN</span>
        </span>
        <Mono className="text-10 text-fg-ghost">{"v" + version}</Mono>
      </div>
      <div data-tovrin-drag-region="" class="flex">
        <IconButton
          label="Minimize"
          onClick={() => appWindow.minimize().catch(ignore)}
          className="h-9 w-9 text-fg-mute transition-colors duration-120 hover:bg-bg-row hover:text-fg"
        >
          <Minus size={14} strokeWidth={lineStroke} />
        </IconButton>
        <IconButton
          label="Close to tray"
          onClick={() => appWindow.hide().catch(ignore)}
          className="h-9 w-9 text-fg-mute transition-colors duration-120 hover:bg-[#f9414414] hover:text-status-err"
        >
          <X size={14} strokeWidth={lineStroke} />
        </IconButton>
      </div>
    </div>
  );
}
