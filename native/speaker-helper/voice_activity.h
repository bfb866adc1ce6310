#pragma once
// Energy-based voice activity: which frames hold speech, as runs of frames.
#include <cstddef>
#include <vector>

#include "parameters.h"

namespace speaker_helper {

struct FrameRun {
  std::size_t begin = 0;  // first frame
  std::size_t end = 0;    // one past the last frame

  std::size_t length() const { return end - begin; }
  bool operator==(const FrameRun&) const = default;
};

// The speech runs of frames with these loudness values (10 ms apart), in order: short pauses
// bridged, short bursts dropped.
std::vector<FrameRun> find_speech(const std::vector<float>& energy_db, const DiarizerParameters& parameters);

}  // namespace speaker_helper
