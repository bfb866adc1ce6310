#pragma once
// Managed state owned by dictation that other modules write.
#include <mutex>
#include <string>

namespace dictation {

// The interface language used for dictation's texts; empty until the page sets it.
struct NativeDictationLocaleState {
  std::mutex mutex;
  std::string language;
};

}  // namespace dictation
