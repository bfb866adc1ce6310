#pragma once
// The system-audio commands of the page, all synchronous: start_system_audio_recording,
// stop_system_audio_recording (answers the WAV file's path) and cancel_system_audio_recording.
#include <cstddef>
#include <string>

#include "common/result.h"
#include "system_audio/state.h"

namespace lib {
class CommandTable;
}

namespace system_audio {

void register_commands(lib::CommandTable& table);

// The text in a recorder's error buffer: up to its first NUL, invalid UTF-8 replaced, trimmed;
// "System audio capture failed." when it is empty.
std::string read_error_buffer(const char* buffer, std::size_t length);

// Stops the session's capture and decides about its file. Keeping, a file of 4096 bytes or fewer
// holds no audio worth a transcript: it is removed and the stop fails. Discarding removes the file.
// Answers the file's path.
common::Result<std::string> finish_session(const RecorderEntryPoints& recorder, SystemAudioSession session,
                                           bool discard);

}  // namespace system_audio
