#pragma once
// A dialogue of six alternating turns by two espeak-ng voices of clearly different pitch (a low male
// voice speaks turns 0, 2 and 4, a high female voice turns 1, 3 and 5), as a 16 kHz mono 16-bit WAV
// file. Turn i fills the slot from kSlotMs * i on, with at least kSpeechMs of speech at its start and
// silence after it.
#include <filesystem>

#include "common/result.h"

namespace spoken_dialogue {

inline constexpr int kTurns = 6;
inline constexpr int kSlotMs = 4500;
inline constexpr int kSpeechMs = 2800;

// Writes the dialogue to `path`; the pieces it is made of are written beside it and removed. The
// error names the tool that failed and what it said.
common::Status write(const std::filesystem::path& path);

}  // namespace spoken_dialogue
