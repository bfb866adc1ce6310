import { useLocale } from "../i18n";
import { ViewFrame } from "./ViewFrame";

export interface ListViewProps {
  onOpen: (transcriptId: string) => void;
}

export function NotesView(_props: ListViewProps) {
  const { t } = useLocale();
  return <ViewFrame view="notes" title={t("nav.notes")} />;
}
