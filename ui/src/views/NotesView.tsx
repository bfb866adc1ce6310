import { useLocale } from "../i18n";
import { useTranscriptListStore, useViewEntries } from "../library/TranscriptListStore";
import { TranscriptListView } from "../library/TranscriptListView";

export interface ListViewProps {
  onOpen: (transcriptId: string) => void;
}

export function NotesView({ onOpen }: ListViewProps) {
  const { t } = useLocale();
  const store = useTranscriptListStore();
  const { items, onDelete } = useViewEntries(store, true);
  return (
    <TranscriptListView
      title={t("nav.notes")}
      variant="notes"
      items={items}
      loading={store.loading}
      onOpen={onOpen}
      onDelete={onDelete}
      emptyTitle={t("notes.emptyTitle")}
      emptyHint={t("notes.emptyHint")}
      searchPlaceholder={t("notes.searchPlaceholder")}
    />
  );
}
