import { useLocale } from "../i18n";
import { useTranscriptListStore } from "../library/TranscriptListStore";
import { TranscriptListView } from "../library/TranscriptListView";

export interface ListViewProps {
  onOpen: (transcriptId: string) => void;
}

export function NotesView({ onOpen }: ListViewProps) {
  const { t } = useLocale();
  const store = useTranscriptListStore();
  return (
    <TranscriptListView
      title={t("nav.notes")}
      variant="notes"
      items={store.items.filter((item) => item.sourceType === "microphone")}
      loading={store.loading}
      onOpen={onOpen}
      onDelete={(id) => void store.remove(id).catch(() => undefined)}
      emptyTitle={t("notes.emptyTitle")}
      emptyHint={t("notes.emptyHint")}
      searchPlaceholder={t("notes.searchPlaceholder")}
    />
  );
}
