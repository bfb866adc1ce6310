// The web view's media element is not there in jsdom: with this, the page's probe of a media file
// answers for any path, as a file of ten minutes named by the path's last part.
import { vi } from "vitest";
import type * as Media from "../lib/media";

export function withProbedMedia(media: typeof Media): typeof Media {
  return {
    ...media,
    probeMediaFile: vi.fn(async (path: string) => ({
      path,
      name: path.split("/").pop()!,
      sizeBytes: 2048,
      modifiedUnixSec: 0,
      durationSeconds: 600,
    })),
  };
}
