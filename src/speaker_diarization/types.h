#pragma once
// The records of speaker detection on the main program's side.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace speaker_diarization {

// One single-speaker stretch of the audio, as the helper answered it; ids are the diarizer's.
struct DiarizationTurn {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint64_t speaker = 0;

  bool operator==(const DiarizationTurn&) const = default;
};

// The checked answer of one detection.
struct DiarizationResult {
  std::vector<std::optional<std::uint64_t>> segment_speakers;  // one per segment of the job
  std::vector<DiarizationTurn> speaker_turns;                  // only turns that end after they start
  std::uint64_t speaker_count = 0;

  bool operator==(const DiarizationResult&) const = default;
};

// A speaker turn clipped to one segment.
struct SpeakerSlice {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint64_t speaker = 0;

  bool operator==(const SpeakerSlice&) const = default;
};

// The speaker chosen for one segment.
struct AutoLabeledSegment {
  std::optional<std::int64_t> speaker_id;  // the segment's library speaker, carried unchanged
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::optional<std::uint64_t> speaker;  // the chosen diarizer id
};

}  // namespace speaker_diarization
