// The open dialog for media: one path, or null when the dialog was cancelled.
import { openDialog } from "../lib/host";
import { acceptedMediaExtensions } from "../lib/media";

export async function chooseMediaFile(): Promise<string | null> {
  const chosen = await openDialog({
    multiple: false,
    filters: [{ name: "Audio / Video", extensions: [...acceptedMediaExtensions] }],
  });
  return typeof chosen === "string" ? chosen : null;
}
