import { FileText, Mic } from "lucide-react";
import { useLocale } from "../i18n";

export interface RecentItem {
  id: string;
  name: string;
  relativeTime: string;
  isMic: boolean;
}

export const RECENT_LIMIT = 5;

export interface RecentListProps {
  items: RecentItem[];
  onOpen: (id: string) => void;
  /** A recording runs above: opening a transcript now would replace the screen and drop it. */
  disabled?: boolean;
}

export function RecentList({ items, onOpen, disabled = false }: RecentListProps) {
  const { t } = useLocale();
  if (items.length === 0) return null;
  return (
    <div data-testid="recent-list" className="border-t border-border-hairline pt-3">
      <p className="mb-2 text-[11px] font-medium uppercase tracking-wider text-text-tertiary">{t("recent.label")}</p>
      <ul className="flex flex-col">
        {items.slice(0, RECENT_LIMIT).map((item) => (
          <li key={item.id}>
            <button
              type="button"
              disabled={disabled}
              onClick={() => onOpen(item.id)}
              className="focus-ring flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-[13px] text-text-body hover:bg-hover disabled:opacity-50 disabled:hover:bg-transparent"
            >
              {item.isMic ? (
                <Mic size={14} aria-hidden className="shrink-0 text-text-tertiary" />
              ) : (
                <FileText size={14} aria-hidden className="shrink-0 text-text-tertiary" />
              )}
              <span className="min-w-0 flex-1 truncate">{item.name}</span>
              <span className="shrink-0 text-[11px] text-text-tertiary">{item.relativeTime}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
