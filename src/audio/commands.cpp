/*
 * Connects the page's media commands to the functions that do the work. Each handler reads its
 * arguments from the call, passes them on and returns the outcome as JSON; an error at either step
 * ends the handler and becomes the command's result. register_commands enters the handlers in the
 * table under the names the page uses.
 */
#include "audio/commands.h"

#include "audio/previews.h"
#include "audio/recording_arguments.h"
#include "audio/recordings.h"
#include "lib/dispatcher.h"

namespace audio {

namespace {

using common::Json;
using common::Result;

Result<Json> get_file_meta_command(lib::Call& call) {
  MU_TRY(const std::string path, call.args.path("path"));
  return get_file_meta(path);
}

Result<Json> save_recording_command(lib::Call& call) {
  // The bytes and the extension are read together, so nothing is saved unless both were read
  // successfully.
  MU_TRY(RecordingArguments arguments, read_recording_arguments(call.args));
  MU_TRY(std::string saved, save_recording(arguments.bytes, arguments.ext));
  return Json(std::move(saved));
}

Result<Json> ensure_audio_preview_command(lib::Call& call) {
  MU_TRY(const std::string path, call.args.path("path"));
  MU_TRY(std::string preview, ensure_audio_preview(path));
  return Json(std::move(preview));
}

Result<Json> ensure_video_preview_command(lib::Call& call) {
  MU_TRY(const std::string path, call.args.path("path"));
  MU_TRY(std::string preview, ensure_video_preview(path));
  return Json(std::move(preview));
}

}  // namespace

void register_commands(lib::CommandTable& table) {
  // The mode is chosen per command here, not in the handler: get_file_meta is registered as Sync,
  // the other three as Async.
  table.add("get_file_meta", lib::Mode::Sync, get_file_meta_command);
  table.add("save_recording", lib::Mode::Async, save_recording_command);
  table.add("ensure_audio_preview", lib::Mode::Async, ensure_audio_preview_command);
  table.add("ensure_video_preview", lib::Mode::Async, ensure_video_preview_command);
}

}  // namespace audio
