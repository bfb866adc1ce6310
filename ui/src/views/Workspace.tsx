// The Workspace's frame: the drop zone, file-ready panel and editor arrive with the
// workspace's own work. Until then it reports an empty drop zone and consumes what
// the shell hands it, so that the shell's bookkeeping stays right.
import { useEffect } from "react";
import type { RailMode } from "../main-window/shellActions";

export interface WorkspaceProps {
  openHistoryId: string | null;
  onConsumedHistoryId: () => void;
  externalFilePath: string | null;
  onConsumedExternalFile: () => void;
  resetToken: number;
  onRailModeChange: (mode: RailMode) => void;
}

export function Workspace({
  openHistoryId,
  onConsumedHistoryId,
  externalFilePath,
  onConsumedExternalFile,
  resetToken,
  onRailModeChange,
}: WorkspaceProps) {
  useEffect(() => onRailModeChange("dropzone"), [resetToken, onRailModeChange]);
  useEffect(() => {
    if (openHistoryId !== null) onConsumedHistoryId();
  }, [openHistoryId, onConsumedHistoryId]);
  useEffect(() => {
    if (externalFilePath !== null) onConsumedExternalFile();
  }, [externalFilePath, onConsumedExternalFile]);
  return <section data-view="workspace" className="flex-1" />;
}
