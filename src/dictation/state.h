#pragma once
// Dictation's managed state that commands write and the recorder reads.
#include <mutex>
#include <optional>
#include <string>

namespace dictation {

// The interface language used for dictation's texts; empty until the page sets it.
struct NativeDictationLocaleState {
  std::mutex mutex;
  std::string language;
};

// The transcription defaults a take is transcribed with; judged by the engine, not here.
struct NativeDictationSettings {
  std::string default_model = "small";
  std::string transcription_language = "auto";
  std::string default_sensitivity = "medium";
  std::string default_gpu_mode = "metal";

  bool operator==(const NativeDictationSettings&) const = default;
};

struct NativeDictationSettingsState {
  std::mutex mutex;
  NativeDictationSettings settings;
};

// The accelerator registered for push-to-talk, exactly as registered (trimmed), or none.
struct NativeDictationShortcut {
  std::mutex mutex;
  std::optional<std::string> accelerator;
};

}  // namespace dictation
