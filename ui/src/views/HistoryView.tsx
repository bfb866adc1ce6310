import { useLocale } from "../i18n";
import { useTranscriptListStore } from "../library/TranscriptListStore";
import { TranscriptListView } from "../library/TranscriptListView";
import type { ListViewProps } from "./NotesView";

export function HistoryView({ onOpen }: ListViewProps) {
  const { t } = useLocale();
  const store = useTranscriptListStore();
  return (
    <TranscriptListView
      title={t("nav.history")}
      variant="files"
      items={store.items.filter((item) => item.sourceType !== "microphone")}
      loading={store.loading}
      onOpen={onOpen}
      onDelete={(id) => void store.remove(id).catch(() => undefined)}
      emptyTitle={t("history.emptyTitle")}
      emptyHint={t("history.emptyHint")}
    />
  );
}
