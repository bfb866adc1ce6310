#pragma once
// Recordings spoken by espeak-ng voices, one sentence at a time, each followed by a pause: a
// monologue, or a conversation of several voices taking turns. Each sentence is a segment whose
// voice and times are known, to judge a speaker diarizer by.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace spoken_dialogue {

struct Voice {
  std::string name;  // an espeak-ng voice, with its variant ("en+f2")
  int pitch = 50;    // espeak-ng's 0 to 99
  int words_per_minute = 175;
  std::vector<std::string> sox_effects;  // applied to each sentence after it is spoken ("pitch", "300")
};

struct Turn {
  std::size_t voice = 0;  // into the voices
  int sentences = 1;
};

struct Conversation {
  std::string name;
  std::vector<Voice> voices;
  std::vector<Turn> turns;
  int first_sentence = 0;  // where in the stock of sentences the script starts
};

// One sentence as spoken: its voice and where its speech lies.
struct SpokenSegment {
  std::size_t voice = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

inline constexpr int kPauseMs = 600;

// Speaks the conversation into `path` (16 kHz mono 16-bit WAV); the pieces it is made of are
// written beside it and removed. Answers the sentences in order.
common::Result<std::vector<SpokenSegment>> speak(const Conversation& conversation, const std::filesystem::path& path);

}  // namespace spoken_dialogue
