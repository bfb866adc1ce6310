#pragma once
// The classical diarizer's tunable parameters, kept as a small JSON file in the model cache folder
// (the --download-base), where a model file of a neural library would be. A build that names a
// hub repository downloads the file from there on first use; the default build writes its own
// built-in copy. A file already in the cache is used as it is, so it can be tuned by hand.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace speaker_helper {

struct DiarizerParameters {
  int mel_bands = 26;
  int cepstra = 13;
  // Voice activity: a frame is speech when it is louder than both the noise floor (the 10th
  // percentile of frame loudness) plus the margin and the peak (99th percentile) less the range.
  double vad_margin_db = 12;
  double vad_peak_range_db = 45;
  int vad_min_gap_ms = 300;     // shorter pauses inside speech are bridged
  int vad_min_speech_ms = 150;  // shorter bursts are dropped
  // How much the mean pitch of a window counts against each one of its cepstral values.
  double pitch_weight = 6;
  // Windows whose cepstral mean and deviation make one embedding each.
  int window_ms = 1500;
  int window_hop_ms = 750;
  int min_window_ms = 400;
  // Without a speaker count, a cluster is split into two speakers only when their embeddings lie
  // this far apart in units of their spread within each (the square root of the mean over the
  // dimensions of squared difference of means over pooled variance). Splits of one voice reach
  // about 1.3, two clearly different voices 2 and more.
  double split_separation = 1.5;
  // Few windows scatter more by chance: the smaller side of a split adds this many windows' worth,
  // divided by its size, to the separation it must reach.
  double split_small_side_windows = 8;
  // A side of fewer windows than this is never a speaker of its own (two windows overlap by half
  // and can look alike however the voice varies).
  int split_min_side_windows = 3;
  // Less speech than this in the whole recording is one speaker unless the split is clearer still:
  // the separation it must reach is multiplied by the factor.
  int short_speech_ms = 10000;
  double short_speech_factor = 1.5;
  // Long audio is clustered in blocks of this many windows first, each to at most this many groups.
  int block_windows = 1500;
  int block_clusters = 40;
  // Resegmentation: a label every step, from a window around it, then a majority over the smoothing span.
  int reseg_step_ms = 100;
  int reseg_window_ms = 1000;
  int smoothing_ms = 700;
};

// The file's name in the cache folder, and the only name ever fetched from the hub.
inline constexpr const char* kParametersFileName = "classical-diarizer-v1.json";

// The built-in parameters as the file holds them.
std::string builtin_parameters_text();

// Reads parameters from the file's text: every key is optional (the built-in value stands in),
// unknown keys are ignored, and a value of the wrong type or out of range is refused.
common::Result<DiarizerParameters> parse_parameters(const std::string& text);

struct ParameterSource {
  std::filesystem::path cache_folder;
  std::string hub_endpoint;  // both empty: the built-in copy is written instead of downloading
  std::string repository;
};

// The parameters file in the cache folder: read when present; otherwise downloaded (to a
// ".partial" name, renamed when complete) or written from the built-in copy, then read.
common::Result<DiarizerParameters> load_parameters(const ParameterSource& source);

}  // namespace speaker_helper
