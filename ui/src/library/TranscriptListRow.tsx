import { FileText, Mic, Pencil, Trash2 } from "lucide-react";
import { memo, useEffect, useEffectEvent, useRef, useState, type KeyboardEvent } from "react";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import type { TranscriptSummary } from "../lib/core";
import { errorText } from "../lib/errors";
import { usePinWhileBusy, virtualRowStyle } from "../lib/virtualRow";
import { formatListAge, formatListDuration } from "./listFormat";
import { renameTranscript } from "./transcriptCommands";

export interface TranscriptListRowProps {
  item: TranscriptSummary;
  isLast: boolean;
  now: number;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
  /** The row's place in a windowed list: its position among `setSize` rows, its offset from the top, and the measuring ref. */
  index?: number;
  setSize?: number;
  top?: number;
  measureRef?: (element: HTMLElement | null) => void;
  /** Told while the row holds its rename field, so that a windowed list keeps it on the page. */
  onBusyChange?: (id: string, busy: boolean) => void;
}

const ROW_ACTION =
  "focus-ring rounded-md p-1 text-text-tertiary opacity-0 transition-opacity group-hover:opacity-100 " +
  "focus-visible:opacity-100 hover:bg-hover hover:text-text-primary";

export const TranscriptListRow = memo(function TranscriptListRow(props: TranscriptListRowProps) {
  const { item, isLast, now, onOpen, onDelete, index, setSize, top, measureRef, onBusyChange } = props;
  const { t, language } = useLocale();
  const isNote = item.sourceType === "microphone";
  const [renaming, setRenaming] = useState(false);
  usePinWhileBusy(item.id, renaming, onBusyChange);

  const facts = [
    formatListAge(item.createdAt, t, language, now),
    formatListDuration(item.durationMs),
    t("list.words", { count: item.wordCount }),
  ];
  if (!isNote) facts.push(modelLabel(t, item.model));

  return (
    <li
      ref={measureRef}
      data-index={index}
      aria-setsize={setSize}
      aria-posinset={index === undefined ? undefined : index + 1}
      data-testid="transcript-row"
      style={top === undefined ? undefined : virtualRowStyle(top)}
      className={`group flex items-center gap-3 px-3 py-2.5 ${isLast ? "" : "border-b border-border-hairline"}`}
    >
      <span className="flex h-[2rem] w-[2rem] shrink-0 items-center justify-center rounded-md bg-hover text-text-tertiary">
        {isNote ? <Mic size={14} aria-hidden /> : <FileText size={14} aria-hidden />}
      </span>
      <div className="min-w-0 flex-1">
        {renaming ? (
          <RenameField item={item} onDone={() => setRenaming(false)} />
        ) : (
          <button
            type="button"
            onClick={() => onOpen(item.id)}
            className="focus-ring block w-full truncate rounded-sm text-left text-[13px] text-text-primary"
          >
            {item.fileName}
          </button>
        )}
        <p className="truncate text-[11px] text-text-tertiary">{facts.join(" · ")}</p>
      </div>
      {isNote && !renaming && (
        <button
          type="button"
          aria-label={t("notes.rename")}
          title={t("notes.rename")}
          onClick={() => setRenaming(true)}
          className={ROW_ACTION}
        >
          <Pencil size={14} aria-hidden />
        </button>
      )}
      <button type="button" aria-label={t("common.delete")} onClick={() => onDelete(item.id)} className={ROW_ACTION}>
        <Trash2 size={14} aria-hidden />
      </button>
    </li>
  );
});

function modelLabel(t: ReturnType<typeof useLocale>["t"], model: string): string {
  const key = `models.label.${model}`;
  const label = t(key);
  return label === key ? model : label;
}

function RenameField({ item, onDone }: { item: TranscriptSummary; onDone: () => void }) {
  const { t } = useLocale();
  const [name, setName] = useState(item.fileName);
  const input = useRef<HTMLInputElement>(null);
  // Enter commits and the field then loses the focus: that blur must not commit a second time.
  const settled = useRef(false);

  useEffect(() => input.current?.focus(), []);

  const finish = () => {
    settled.current = true;
    onDone();
  };

  const commit = async () => {
    if (settled.current) return;
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === item.fileName) {
      finish();
      return;
    }
    settled.current = true;
    try {
      await renameTranscript(item.id, trimmed);
      onDone();
    } catch (error) {
      settled.current = false;
      showToast("error", t("notes.renameFailed", { message: errorText(t, error) }));
    }
  };

  // A field removed with its row or view gets no blur: a changed name is saved as a blur would.
  const saveOnLeave = useEffectEvent(() => void commit());
  useEffect(() => () => saveOnLeave(), []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === "Enter") void commit();
    if (event.key === "Escape") finish();
  };

  return (
    <input
      ref={input}
      value={name}
      placeholder={t("notes.renamePlaceholder")}
      onChange={(event) => setName(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => void commit()}
      onClick={(event) => event.stopPropagation()}
      className="focus-ring w-full rounded-sm border border-border-subtle bg-transparent px-1 text-[13px] text-text-primary"
    />
  );
}
