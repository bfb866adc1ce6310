// The export dialog's chunk is fetched when the dialog first opens, not with the editor.
import { ExportModal as LazyExportModal, useLazyDialog } from "../lazyViews";
import type { ExportModalProps } from "./ExportModal";

export function ExportModal(props: ExportModalProps) {
  const dialog = useLazyDialog(props.format !== null, props.onClose);
  if (!dialog.mounted) return null;
  return <LazyExportModal {...props} onLoadFailed={dialog.loadFailed} />;
}
