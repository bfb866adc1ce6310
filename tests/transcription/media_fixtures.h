#pragma once
// Speech made at test time, and the generated whisper model.
#include <filesystem>
#include <string>

namespace testing_support {

// The small random-weight model the build generates.
std::filesystem::path test_whisper_model();

// A WAV of `text` spoken by espeak-ng (mono, 22.05 kHz).
std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name = "speech.wav");

}  // namespace testing_support
