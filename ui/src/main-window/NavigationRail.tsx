import { Clock, FileText, Mic, Settings, Upload, type LucideIcon } from "lucide-react";
import { Tooltip } from "../components/Tooltip";
import { useLocale } from "../i18n";
import { joinClassNames } from "../lib/classNames";
import { isMacPlatform } from "../settings/accelerators";
import type { ActiveRail, View } from "./shellActions";

/** The shortcut as the user presses it here: the Command sign on a Mac, Ctrl elsewhere. */
export function shortcutHint(key: string): string {
  return isMacPlatform() ? `⌘${key}` : `Ctrl+${key}`;
}

interface RailButtonProps {
  icon: LucideIcon;
  label: string;
  hint?: string;
  active: boolean;
  onClick: () => void;
}

function RailButton({ icon: Icon, label, hint, active, onClick }: RailButtonProps) {
  return (
    <Tooltip
      content={
        <>
          {label}
          {hint ? <span className="ml-[0.5rem] font-mono text-[10px] text-text-tertiary">{hint}</span> : null}
        </>
      }
    >
      <button
        type="button"
        aria-label={hint ? `${label} (${hint})` : label}
        aria-current={active ? "page" : undefined}
        onClick={onClick}
        className={joinClassNames(
          "focus-ring flex h-[2.25rem] w-[2.25rem] items-center justify-center rounded-md transition-colors duration-fast",
          active ? "bg-accent-soft text-accent" : "text-text-tertiary hover:bg-hover hover:text-text-secondary",
        )}
      >
        <Icon size={17} strokeWidth={1.6} aria-hidden />
      </button>
    </Tooltip>
  );
}

export interface NavigationRailProps {
  activeRail: ActiveRail;
  onNavigate: (view: View) => void;
  onNavigateToDropzone: () => void;
  onNavigateToTranscript: () => void;
}

export function NavigationRail({
  activeRail,
  onNavigate,
  onNavigateToDropzone,
  onNavigateToTranscript,
}: NavigationRailProps) {
  const { t } = useLocale();
  return (
    <nav
      aria-label="Primary"
      className="flex w-[3.5rem] shrink-0 flex-col items-center gap-[0.375rem] border-r border-border-hairline bg-[#0B0C0F] py-[0.875rem]"
    >
      <RailButton
        icon={Upload}
        label={t("nav.drop")}
        hint={shortcutHint("1")}
        active={activeRail === "dropzone"}
        onClick={onNavigateToDropzone}
      />
      {activeRail === "transcript" ? (
        <RailButton icon={FileText} label={t("nav.transcript")} active onClick={onNavigateToTranscript} />
      ) : null}
      <RailButton
        icon={Mic}
        label={t("nav.notes")}
        hint={shortcutHint("2")}
        active={activeRail === "notes"}
        onClick={() => onNavigate("notes")}
      />
      <RailButton
        icon={Clock}
        label={t("nav.history")}
        hint={shortcutHint("3")}
        active={activeRail === "history"}
        onClick={() => onNavigate("history")}
      />
      <div className="mt-auto">
        <RailButton
          icon={Settings}
          label={t("nav.settings")}
          hint={shortcutHint(",")}
          active={activeRail === "settings"}
          onClick={() => onNavigate("settings")}
        />
      </div>
    </nav>
  );
}
