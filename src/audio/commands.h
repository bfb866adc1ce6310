#pragma once
// The media commands of the page: get_file_meta and save_recording (synchronous),
// ensure_audio_preview and ensure_video_preview (asynchronous: they may run as long as the
// conversion takes).
namespace lib {
class CommandTable;
}

namespace audio {

void register_commands(lib::CommandTable& table);

}  // namespace audio
