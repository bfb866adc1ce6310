#pragma once
// Speech made at test time, the generated whisper model, and the folder of the built programs.
#include <filesystem>
#include <string>

namespace testing_support {

// The small random-weight model the build generates.
std::filesystem::path test_whisper_model();

// A WAV of `text` spoken by espeak-ng (mono, 22.05 kHz).
std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name = "speech.wav");

// Points common::program_dir() at the built programs while it lives: the decode helper, ffmpeg
// and ggml's CPU backends are found there, as the program finds them beside itself.
class BuiltProgramDir {
 public:
  BuiltProgramDir();
  ~BuiltProgramDir();
  BuiltProgramDir(const BuiltProgramDir&) = delete;
  BuiltProgramDir& operator=(const BuiltProgramDir&) = delete;
};

}  // namespace testing_support
