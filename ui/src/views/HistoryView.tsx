import { useLocale } from "../i18n";
import type { ListViewProps } from "./NotesView";
import { ViewFrame } from "./ViewFrame";

export function HistoryView(_props: ListViewProps) {
  const { t } = useLocale();
  return <ViewFrame view="history" title={t("nav.history")} />;
}
