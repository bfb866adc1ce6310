// Turning a failed command (or any thrown value) into the text the user sees.

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error === null || error === undefined) return "";
  return String(error);
}

const systemAudioPermissionPhrases = [
  "system audio recording permission denied",
  "system-audio recording permission denied",
  "screen recording permission denied",
  "screen & system audio recording",
  "system audio recording permission",
  "screen recording",
  "user declined",
];

const microphonePermissionPhrases = [
  "microphone permission denied",
  "microphone access",
  "mic permission denied",
  "mic access",
  "notallowederror",
  "permission dismissed",
];

function normalizedMessage(error: unknown): string {
  return errorMessage(error).trim().toLowerCase();
}

export function isSystemAudioPermissionError(error: unknown): boolean {
  const message = normalizedMessage(error);
  return systemAudioPermissionPhrases.some((phrase) => message.includes(phrase));
}

export function isMicrophonePermissionError(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  if (error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException)) {
    if (name === "NotAllowedError" || name === "SecurityError") return true;
  }
  const message = normalizedMessage(error);
  return microphonePermissionPhrases.some((phrase) => message.includes(phrase));
}

/** The text shown for a failure: a permission text, the error's own text, or the fallback. */
export function errorText(t: Translate, error: unknown, fallbackKey = "errors.unknown"): string {
  if (isSystemAudioPermissionError(error)) return t("errors.screenRecordingPermissionDenied");
  if (isMicrophonePermissionError(error)) return t("errors.microphonePermissionDenied");
  const message = errorMessage(error).trim();
  return message !== "" ? message : t(fallbackKey);
}
