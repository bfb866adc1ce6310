// Which files the page accepts, and what it learns about a media file before transcribing it.
import { convertFileSrc } from "./bridge";
import { callCore, type FileMeta } from "./core";

export const acceptedMediaExtensions = [
  "mp3", "mp4", "m4a", "wav", "mov", "webm", "ogg", "avi", "murmz",
] as const;
export const videoExtensions = ["mp4", "mov", "webm", "avi"] as const;
/** Probed with a video element; other files (avi included) with an audio element. */
const probedAsVideo = ["mp4", "mov", "webm"];

const DURATION_PROBE_TIMEOUT_MS = 5000;

export interface MediaFileInfo {
  path: string;
  name: string;
  sizeBytes: number;
  modifiedUnixSec: number | null;
  durationSeconds: number | null;
}

function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

function hasExtension(name: string, list: readonly string[]): boolean {
  const extension = extensionOf(name);
  return extension !== null && list.includes(extension);
}

export const isAcceptedMediaFile = (name: string) => hasExtension(name, acceptedMediaExtensions);
export const isVideoFile = (name: string) => hasExtension(name, videoExtensions);
export const isMurmzBundle = (name: string) => hasExtension(name, ["murmz"]);

export function getFileMeta(path: string): Promise<FileMeta> {
  return callCore("get_file_meta", { path });
}

/** The file's duration from a detached media element; null when it cannot be read in time. */
export function readMediaDuration(path: string, name: string): Promise<number | null> {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (value: number | null) => {
      if (answered) return;
      answered = true;
      resolve(value);
    };
    const element = document.createElement(hasExtension(name, probedAsVideo) ? "video" : "audio");
    // Dropping the source and reloading lets the web view close the file.
    const release = () => {
      element.removeAttribute("src");
      element.load();
    };
    element.preload = "metadata";
    element.addEventListener("loadedmetadata", () => {
      const duration = element.duration;
      release();
      answer(Number.isFinite(duration) ? duration : null);
    });
    element.addEventListener("error", () => {
      release();
      answer(null);
    });
    setTimeout(() => answer(null), DURATION_PROBE_TIMEOUT_MS);
    element.src = convertFileSrc(path);
  });
}

export async function probeMediaFile(path: string): Promise<MediaFileInfo> {
  const meta = await getFileMeta(path);
  const durationSeconds = await readMediaDuration(meta.path, meta.name);
  return {
    path: meta.path,
    name: meta.name,
    sizeBytes: meta.size_bytes,
    modifiedUnixSec: meta.modified_unix_sec ?? null,
    durationSeconds,
  };
}
