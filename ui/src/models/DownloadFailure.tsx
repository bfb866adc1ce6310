import type { ModelRow } from "./ModelStore";

/** Why the model's last download failed, in the core's own words; nothing after a cancel. */
export function DownloadFailure({ row }: { row: ModelRow | undefined }) {
  if (!row?.failure) return null;
  return (
    <p role="alert" data-testid="model-download-failure" className="text-[11px] text-danger">
      {row.failure}
    </p>
  );
}
