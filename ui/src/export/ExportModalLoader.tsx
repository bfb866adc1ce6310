// The export dialog's chunk is fetched when the dialog first opens, not with the editor.
import { ExportModal as LazyExportModal, showViewLoadFailure } from "../lazyViews";
import { useDialogMount } from "../lib/lazyView";
import type { ExportModalProps } from "./ExportModal";

export function ExportModal(props: ExportModalProps) {
  const dialog = useDialogMount(props.format !== null);
  if (!dialog.mounted) return null;
  const loadFailed = () => {
    dialog.loadFailed();
    props.onClose();
    showViewLoadFailure();
  };
  return <LazyExportModal {...props} onLoadFailed={loadFailed} />;
}
