/*
 * Handles the start, stop and cancel commands for recording system audio to a WAV file under the
 * data root. The managed state holds at most one session, made of the output path and the
 * recorder's handle, and its mutex guards the checks and changes. Start stores the session once
 * the recorder has given a handle; stop and cancel take it out and pass it to finish_session(),
 * which stops the recorder and decides whether the file stays.
 */
#include "system_audio/commands.h"

#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/os_error.h"
#include "common/unicode.h"
#include "lib/data_root.h"
#include "lib/dispatcher.h"
#include "system_audio/texts.h"

namespace system_audio {

namespace fs = std::filesystem;
using common::fail;
using common::Json;
using common::Result;

namespace {

constexpr std::size_t kErrorBufferBytes = 2048;
// A size in bytes: a finished file of 4096 or less is treated as holding no sound, one of 4097 is
// kept.
constexpr std::uint64_t kLargestEmptyCapture = 4096;
constexpr const char* kNotActive = "System audio recording is not active";

// A name is free when nothing at all is there, a dangling symbolic link included.
Result<bool> name_is_free(const fs::path& candidate) {
  struct stat metadata {};
  return ::lstat(candidate.c_str(), &metadata) != 0;
}

Result<fs::path> new_output_path() {
  MU_TRY(const fs::path root, lib::app_data_dir());
  const fs::path folder = root / "recordings";
  MU_CHECK(common::create_dirs(folder));
  const std::string stem = "system-audio-" + std::to_string(common::now_unix_ms());
  MU_TRY(fs::path path, common::first_free_name(folder, stem, ".wav", name_is_free,
                                                "Failed to allocate a system audio recording path"));
  // The path is returned to the caller as JSON text, so it must survive that unchanged to name the
  // same file.
  if (common::to_valid_utf8(path.native()) != path.native()) return fail("non-utf8 system-audio output path");
  // The recorder receives a C string, which would end at an embedded zero byte and name another
  // file.
  if (path.native().find('\0') != std::string::npos) return fail("invalid system-audio output path");
  return path;
}

Result<Json> start_command(lib::Call& call) {
  MU_TRY(auto state, call.managed<SystemAudioState>("state"));
  // Held until the session is stored, so two starts at once cannot both find the state empty and
  // launch a recorder.
  std::lock_guard lock(state->mutex);
  if (state->session) return fail("System audio recording already in progress");
  MU_TRY(fs::path path, new_output_path());
  std::array<char, kErrorBufferBytes> error{};
  void* handle = state->recorder.start(path.c_str(), static_cast<int>(::getpid()), error.data(), error.size());
  // No session has been stored at this point, so a later start can try again.
  if (handle == nullptr) return fail(read_error_buffer(error.data(), error.size()));
  state->session = SystemAudioSession{std::move(path), handle};
  return nullptr;
}

// Takes the running session out under the lock, so a new start may begin while this one finishes.
Result<std::pair<SystemAudioSession, RecorderEntryPoints>> take_session(SystemAudioState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.session) return fail(kNotActive);
  SystemAudioSession session = std::move(*state.session);
  // Moving from an optional's value leaves the optional engaged, so without the reset the state
  // would still count as recording. Of a stop and a cancel arriving together, the second finds
  // nothing and gets the "not active" error.
  state.session.reset();
  // The entry points are copied along because the caller uses them after the lock is released.
  return std::pair{std::move(session), state.recorder};
}

Result<Json> stop_command(lib::Call& call) {
  MU_TRY(auto state, call.managed<SystemAudioState>("state"));
  MU_TRY(auto taken, take_session(*state));
  MU_TRY(std::string path, finish_session(taken.second, std::move(taken.first), false));
  return Json(std::move(path));
}

Result<Json> cancel_command(lib::Call& call) {
  MU_TRY(auto state, call.managed<SystemAudioState>("state"));
  MU_TRY(auto taken, take_session(*state));
  // The returned path is dropped, since the file it names has been discarded.
  MU_CHECK(finish_session(taken.second, std::move(taken.first), true));
  return nullptr;
}

}  // namespace

std::string read_error_buffer(const char* buffer, std::size_t length) {
  // Callers zero the buffer first, so a recorder that fails without a message ends up with this
  // general text.
  if (buffer == nullptr || length == 0 || buffer[0] == '\0') return "System audio capture failed.";
  // The bounded search keeps the read inside the buffer even if the message fills it with no
  // terminating zero.
  const std::size_t end = ::strnlen(buffer, length);
  return std::string(common::trim_unicode(common::to_valid_utf8(std::string_view(buffer, end))));
}

Result<std::string> finish_session(const RecorderEntryPoints& recorder, SystemAudioSession session, bool discard) {
  std::array<char, kErrorBufferBytes> error{};
  const bool stopped = recorder.stop(session.handle, !discard, error.data(), error.size());
  // Runs after the recorder has been told to stop but before its result is checked, so a cancel
  // discards the file even when stopping failed. A failed stop that was meant to keep the
  // recording leaves the file in place.
  if (discard) common::remove_quietly(session.output_path);
  if (!stopped) return fail(read_error_buffer(error.data(), error.size()));
  std::string path = common::to_valid_utf8(session.output_path.native());
  if (discard) return path;
  struct stat metadata {};
  if (::stat(session.output_path.c_str(), &metadata) != 0) {
    return fail("read system-audio recording: " + common::os_error_text(errno));
  }
  if (static_cast<std::uint64_t>(metadata.st_size) > kLargestEmptyCapture) return path;
  // A recording without content is removed before the error is returned, so no empty file stays in
  // the folder.
  common::remove_quietly(session.output_path);
  return fail(kNothingCaptured);
}

void register_commands(lib::CommandTable& table) {
  table.add("start_system_audio_recording", lib::Mode::Sync, start_command);
  table.add("stop_system_audio_recording", lib::Mode::Sync, stop_command);
  table.add("cancel_system_audio_recording", lib::Mode::Sync, cancel_command);
}

}  // namespace system_audio
