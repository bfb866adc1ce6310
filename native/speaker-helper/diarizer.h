#pragma once
// What the helper needs of a speaker-diarization library: built from a configuration that finds
// (or fetches) its model in a cache folder, it takes mono 16 kHz samples and an optional speaker
// count and answers a speaker count and start-sorted spans. Any library of that shape can stand
// behind this interface; the helper's own classical one does today.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_input.h"
#include "common/result.h"

namespace speaker_helper {

struct DiarizerConfig {
  std::filesystem::path model_cache;  // the --download-base folder
  std::string hub_endpoint;           // empty: nothing is downloaded
  std::string repository;             // "owner/name" on the hub; empty: nothing is downloaded
};

struct DiarizeOptions {
  std::int64_t number_of_speakers = 2;
};

// One stretch of the audio. `speakers` holds exactly one id for a single speaker, several for
// overlapping speech, none when no speaker matched.
struct SpeakerSpan {
  float start_secs = 0;
  float end_secs = 0;
  std::vector<std::int64_t> speakers;
};

struct DiarizationOutput {
  std::int64_t speaker_count = 0;
  std::vector<SpeakerSpan> spans;  // by ascending start
};

class Diarizer {
 public:
  virtual ~Diarizer() = default;
  // Diarizes the whole input, read from its start to its end.
  virtual common::Result<DiarizationOutput> diarize(AudioInput& audio,
                                                    const std::optional<DiarizeOptions>& options) = 0;
};

// Finds the model in the cache folder, or fetches it there; the error is the library's text.
common::Result<std::unique_ptr<Diarizer>> create_diarizer(const DiarizerConfig& config);

}  // namespace speaker_helper
