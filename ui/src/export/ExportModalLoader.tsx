// The export dialog's chunk is fetched when the dialog first opens, not with the editor.
import { ExportModal as LazyExportModal } from "../lazyViews";
import { useShownOnce } from "../lib/lazyView";
import type { ExportModalProps } from "./ExportModal";

export function ExportModal(props: ExportModalProps) {
  const mounted = useShownOnce(props.format !== null);
  if (!mounted) return null;
  return <LazyExportModal {...props} />;
}
