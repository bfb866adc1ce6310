#pragma once
// A battery of recordings to judge speaker detection without a given count: single voices that must
// stay one speaker, pairs and trios of voices that should be told apart, and how an answer scores.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversation.h"

namespace spoken_dialogue {

enum class VoiceMix {
  Single,    // one voice, whatever it says: must be one speaker
  Distinct,  // voices clearly apart (male and female, or pitches 30 apart): each must be found
  Similar,   // voices alike, which may merge
};

struct BatteryCase {
  Conversation conversation;
  VoiceMix mix = VoiceMix::Single;
  bool quick = false;  // one of the few the test command runs
};

// Every case: eighteen single voices of about 10 s to 2 min (espeak-ng voices and variants at
// several pitches and speeds, and one voice changed by sox in pitch and tempo), thirteen pairs
// (twelve clearly apart) and three trios.
std::vector<BatteryCase> full_battery();

// A few of them that run in seconds: short, pitch-shifted and whispered single voices, a pair apart
// only in pitch and a short exchange of a male and a female voice.
std::vector<BatteryCase> quick_battery();

struct CaseScore {
  std::size_t voices = 0;    // in the script (voices are numbered from 0 up)
  std::size_t speakers = 0;  // in the answer
  std::size_t segments = 0;
  std::size_t segments_right = 0;  // on their voice, under the best one-to-one naming of speakers
};

// Scores an answer's speaker per segment (and its speaker count) against the spoken segments. An
// answer of more than eight speakers gets no segment right.
CaseScore score(const std::vector<SpokenSegment>& segments, const std::vector<std::optional<std::int64_t>>& speakers,
                std::size_t speaker_count);

}  // namespace spoken_dialogue
