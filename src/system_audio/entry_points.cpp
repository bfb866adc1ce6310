/*
 * Turns a capture object into an opaque handle for callers that know only flat functions. A
 * successful start moves the recording to the heap and returns its address; stop takes that
 * address back, finishes the capture and deletes the object. Both report failed results and
 * exceptions as text in the caller's buffer.
 */
#include "system_audio/entry_points.h"

#include <cstdio>
#include <memory>
#include <string>

#include "system_audio/pulse_recorder.h"
#include "system_audio/texts.h"

namespace {

void write_error(char* buffer, std::size_t length, const std::string& text) {
  if (buffer == nullptr || length == 0) return;
  // The length counts the closing NUL: with 8, "abcdefghij" becomes "abcdefg". The cut goes by
  // bytes, so it can split a UTF-8 character.
  std::snprintf(buffer, length, "%s", text.c_str());
}

std::string or_default(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

}  // namespace

extern "C" {

void* mu_system_audio_start(const char* output_path, int /*excluded_pid*/, char* error_buffer,
                            std::size_t buffer_length) {
  if (output_path == nullptr) {
    write_error(error_buffer, buffer_length, "Missing system-audio output path.");
    return nullptr;
  }
  try {
    auto recording = system_audio::start_recording(output_path);
    if (!recording) {
      write_error(error_buffer, buffer_length, or_default(recording.error(), system_audio::kStartFailed));
      return nullptr;
    }
    return new system_audio::Recording(std::move(*recording));
  } catch (...) {
    write_error(error_buffer, buffer_length, system_audio::kStartFailed);
    return nullptr;
  }
}

bool mu_system_audio_stop(void* handle, bool keep_output, char* error_buffer, std::size_t buffer_length) {
  constexpr const char* kFallback = "Failed to stop system audio capture.";
  if (handle == nullptr) {
    write_error(error_buffer, buffer_length, "System audio capture session is missing.");
    return false;
  }
  try {
    // Owned again before finish() runs, so the recording is deleted on failure or an exception
    // too.
    const std::unique_ptr<system_audio::Recording> recording(static_cast<system_audio::Recording*>(handle));
    const common::Status finished = recording->finish(keep_output);
    if (!finished) write_error(error_buffer, buffer_length, or_default(finished.error(), kFallback));
    return finished.has_value();
  } catch (...) {
    write_error(error_buffer, buffer_length, kFallback);
    return false;
  }
}
}
