// The export dialog's chunk is fetched when the dialog first opens, not with the editor.
import { Suspense } from "react";
import { lazyView, useShownOnce } from "../lib/lazyView";
import type { ExportModalProps } from "./ExportModal";

const LazyExportModal = lazyView(() => import("./ExportModal"), "ExportModal");

export function ExportModal(props: ExportModalProps) {
  const mounted = useShownOnce(props.format !== null);
  if (!mounted) return null;
  return (
    <Suspense fallback={null}>
      <LazyExportModal {...props} />
    </Suspense>
  );
}
