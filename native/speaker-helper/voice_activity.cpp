/*
 * Marks a frame as speech when it is louder than a threshold drawn from the recording's own quiet
 * and loud levels. Runs are joined across short gaps first and filtered by length afterwards, so
 * several brief bursts close together can survive as one run.
 */
#include "voice_activity.h"

#include <algorithm>

namespace speaker_helper {

namespace {

// Takes a copy because nth_element reorders the values, while the caller still needs the frames in
// time order. The input must not be empty, or size() - 1 wraps around.
float percentile(std::vector<float> values, double fraction) {
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

std::size_t frames_of(int ms) { return static_cast<std::size_t>(std::max(ms, 0) / 10); }

}  // namespace

std::vector<FrameRun> find_speech(const std::vector<float>& energy_db, const DiarizerParameters& parameters) {
  if (energy_db.empty()) return {};
  const double floor_db = percentile(energy_db, 0.10);
  const double peak_db = percentile(energy_db, 0.99);
  // The stricter limit wins: with a floor of -60, a peak of -20, a margin of 10 and a range of 25,
  // the candidates are -50 and -45, and the threshold is -45.
  const double threshold = std::max(floor_db + parameters.vad_margin_db, peak_db - parameters.vad_peak_range_db);

  std::vector<FrameRun> runs;
  for (std::size_t frame = 0; frame < energy_db.size(); ++frame) {
    if (energy_db[frame] <= threshold) continue;
    // end is one past the last loud frame, so the difference is the number of quiet frames
    // between; a 300 ms setting bridges up to 30 of them.
    if (!runs.empty() && frame - runs.back().end <= frames_of(parameters.vad_min_gap_ms)) {
      runs.back().end = frame + 1;
    } else {
      runs.push_back({frame, frame + 1});
    }
  }
  std::erase_if(runs, [&](const FrameRun& run) { return run.length() < frames_of(parameters.vad_min_speech_ms); });
  return runs;
}

}  // namespace speaker_helper
