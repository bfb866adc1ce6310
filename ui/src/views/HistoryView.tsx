import { useLocale } from "../i18n";
import { useTranscriptListStore, useViewEntries } from "../library/TranscriptListStore";
import { TranscriptListView } from "../library/TranscriptListView";
import type { ListViewProps } from "./NotesView";

export function HistoryView({ onOpen }: ListViewProps) {
  const { t } = useLocale();
  const store = useTranscriptListStore();
  const { items, onDelete } = useViewEntries(store, false);
  return (
    <TranscriptListView
      title={t("nav.history")}
      variant="files"
      items={items}
      loading={store.loading}
      onOpen={onOpen}
      onDelete={onDelete}
      emptyTitle={t("history.emptyTitle")}
      emptyHint={t("history.emptyHint")}
    />
  );
}
