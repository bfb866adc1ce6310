#pragma once
// Speech and audio made at test time, and the generated whisper model.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/app.h"
#include "support/watched_app.h"

namespace testing_support {

// The small random-weight model the build generates.
std::filesystem::path test_whisper_model();

// A WAV of `text` spoken by espeak-ng (mono, 22.05 kHz).
std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name = "speech.wav");

// A file's audio as mono 16 kHz floats, decoded by ffmpeg (the media module's job in the program).
common::Result<std::vector<float>> decode_with_ffmpeg(const std::filesystem::path& path);

// Registers decode_with_ffmpeg as the transcription engine's decoder on `app`.
void use_ffmpeg_decoder(lib::App& app);

}  // namespace testing_support
