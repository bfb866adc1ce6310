import type { MouseEvent } from "react";
import { useLocale } from "../i18n";
import { currentWindow } from "../lib/host";
import { LogoMark } from "./LogoMark";

const CONTROLS = "button, a, input, textarea, select";

/**
 * The page's own title bar. The window keeps the desktop's decorations here, so no
 * window buttons lie over it and it needs no inset for them; dragging and
 * double-click maximise still go through the host.
 */
export function TitleBar() {
  const { t } = useLocale();

  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.buttons !== 1) return;
    if ((event.target as Element).closest(CONTROLS)) return;
    const operation = event.detail === 2 ? currentWindow.toggleMaximize() : currentWindow.startDragging();
    operation.catch((error: unknown) => console.error("[window]", error));
  };

  return (
    <div
      data-drag-region
      onMouseDown={onMouseDown}
      className="relative flex h-[44px] shrink-0 items-center justify-center bg-canvas pr-[0.875rem] select-none"
    >
      {/* Centred in the whole bar, whatever padding the bar has; presses go through to the bar. */}
      <div data-title className="pointer-events-none absolute inset-0 flex items-center justify-center">
        <div className="flex items-center gap-[7px]">
          <LogoMark size={14} />
          <span className="text-[12px] font-medium tracking-[-0.013em] text-text-primary">{t("app.wordmark")}</span>
        </div>
      </div>
    </div>
  );
}
