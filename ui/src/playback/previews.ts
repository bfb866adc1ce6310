// The playable renditions the core makes of a video file, one request per kind at a time.
import { callCore } from "../lib/core";
import { errorMessage } from "../lib/errors";

export type PreviewKind = "audio" | "video";

export interface PreviewState {
  path: string | null;
  preparing: boolean;
  error: string | null;
}

export const NO_PREVIEW: PreviewState = { path: null, preparing: false, error: null };

/** Requests of one file: callers of a kind share the request in flight; answers for another file are dropped. */
export class PreviewRequests {
  private inFlight: Partial<Record<PreviewKind, Promise<string | null>>> = {};
  private known: Partial<Record<PreviewKind, string>> = {};
  private current = true;

  constructor(
    private readonly filePath: string,
    private readonly onState: (kind: PreviewKind, change: Partial<PreviewState>) => void,
  ) {}

  request(kind: PreviewKind): Promise<string | null> {
    const known = this.known[kind];
    if (known) return Promise.resolve(known);
    const pending = this.inFlight[kind];
    if (pending) return pending;
    this.onState(kind, { preparing: true, error: null });
    const command = kind === "audio" ? "ensure_audio_preview" : "ensure_video_preview";
    const request = callCore(command, { path: this.filePath }).then(
      (path) => {
        if (!this.current) return null;
        this.known[kind] = path;
        this.onState(kind, { path, preparing: false });
        return path;
      },
      (error: unknown) => {
        if (this.current) this.onState(kind, { preparing: false, error: errorMessage(error) });
        return null;
      },
    );
    this.inFlight[kind] = request;
    void request.finally(() => {
      if (this.inFlight[kind] === request) delete this.inFlight[kind];
    });
    return request;
  }

  /** The video element failed on the preview itself: it is dropped for good. */
  dropVideo(): void {
    delete this.known.video;
  }

  forget(): void {
    this.current = false;
  }
}
