#pragma once
// A classical speaker diarizer: energy voice activity, cepstral embeddings of 1.5 s windows,
// average-linkage clustering on cosine distance (cut at the given count, or where splits stop
// separating voices), then resegmentation of every speech frame by the nearest cluster centroid
// with a majority smoothing. It finds no overlapping speech: each span has exactly one speaker.
#include "diarizer.h"
#include "parameters.h"

namespace speaker_helper {

class ClassicalDiarizer : public Diarizer {
 public:
  explicit ClassicalDiarizer(DiarizerParameters parameters) : parameters_(parameters) {}

  common::Result<DiarizationOutput> diarize(AudioInput& audio, const std::optional<DiarizeOptions>& options) override;

 private:
  DiarizerParameters parameters_;
};

}  // namespace speaker_helper
