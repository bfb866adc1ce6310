#include "classical_diarizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "clustering.h"
#include "mfcc.h"
#include "speaker_count.h"
#include "voice_activity.h"

namespace speaker_helper {

namespace {

constexpr std::size_t kReadBlock = 1 << 16;

std::size_t frames_of(int ms) { return static_cast<std::size_t>(std::max(ms, 10) / 10); }

common::Result<FrameFeatures> extract_features(AudioInput& audio, const DiarizerParameters& parameters) {
  MfccExtractor extractor(static_cast<std::size_t>(parameters.mel_bands), static_cast<std::size_t>(parameters.cepstra));
  std::vector<float> block(kReadBlock);
  for (;;) {
    MU_TRY(const std::size_t got, audio.read(block.data(), block.size()));
    if (got == 0) break;
    extractor.push(block.data(), got);
  }
  return extractor.take();
}

double speech_secs(const std::vector<FrameRun>& runs) {
  std::size_t frames = 0;
  for (const auto& run : runs) frames += run.length();
  return static_cast<double>(frames) * kHopSecs;
}

// The windows that make the clustering's embeddings: each speech run is covered by windows of the
// set length and hop (the last one aligned to the run's end); a run shorter than a window but long
// enough gives one window of its own length.
std::vector<FrameRun> make_windows(const std::vector<FrameRun>& runs, const DiarizerParameters& parameters) {
  const std::size_t length = frames_of(parameters.window_ms), hop = frames_of(parameters.window_hop_ms);
  std::vector<FrameRun> windows;
  for (const auto& run : runs) {
    if (run.length() < length) {
      if (run.length() >= frames_of(parameters.min_window_ms)) windows.push_back(run);
      continue;
    }
    std::size_t begin = run.begin;
    for (; begin + length <= run.end; begin += hop) windows.push_back({begin, begin + length});
    if (windows.back().end < run.end) windows.push_back({run.end - length, run.end});
  }
  return windows;
}

// Pitch is measured on every other frame, and speech is voiced on most of them: a window with fewer
// voiced frames than this share of all its frames (whispered, or mostly noise) has no pitch.
constexpr double kLeastVoicedShare = 0.15;

// The mean and standard deviation of each cepstral coefficient over the frames, then the median log
// pitch of the voiced frames (NaN when there are too few): the median, since a pitch tracker's
// octave slips are frequent but few.
std::vector<float> embedding(const FrameFeatures& features, FrameRun frames) {
  const std::size_t dimensions = features.dimensions;
  std::vector<double> sum(dimensions), squares(dimensions);
  std::vector<float> pitches;
  for (std::size_t frame = frames.begin; frame < frames.end; ++frame) {
    const float* values = features.frame(frame);
    for (std::size_t d = 0; d < dimensions; ++d) {
      sum[d] += values[d];
      squares[d] += static_cast<double>(values[d]) * values[d];
    }
    if (!std::isnan(features.log_pitch[frame])) pitches.push_back(features.log_pitch[frame]);
  }
  const double count = static_cast<double>(std::max<std::size_t>(frames.length(), 1));
  std::vector<float> result(2 * dimensions + 1);
  for (std::size_t d = 0; d < dimensions; ++d) {
    const double mean = sum[d] / count;
    result[d] = static_cast<float>(mean);
    result[dimensions + d] = static_cast<float>(std::sqrt(std::max(squares[d] / count - mean * mean, 0.0)));
  }
  result[2 * dimensions] = std::numeric_limits<float>::quiet_NaN();
  if (!pitches.empty() &&
      static_cast<double>(pitches.size()) >= kLeastVoicedShare * static_cast<double>(frames.length())) {
    const auto middle = pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2);
    std::nth_element(pitches.begin(), middle, pitches.end());
    result[2 * dimensions] = *middle;
  }
  return result;
}

// How much each embedding dimension counts: one each for the cepstral ones, the set weight for pitch.
std::vector<double> dimension_weights(const DiarizerParameters& parameters) {
  std::vector<double> weights(2 * static_cast<std::size_t>(parameters.cepstra) + 1, 1.0);
  weights.back() = parameters.pitch_weight;
  return weights;
}

// Centres and scales every dimension by its spread over the windows, then by the square root of
// its weight, so that cosine distance compares how windows differ from the recording's average
// voice. A missing value (NaN: too few voiced frames) stands at the average.
struct Standardizer {
  std::vector<double> mean;
  std::vector<double> scale;

  static Standardizer fit(const std::vector<std::vector<float>>& vectors, const std::vector<double>& weights) {
    const std::size_t dimensions = vectors.front().size();
    Standardizer result{std::vector<double>(dimensions), std::vector<double>(dimensions)};
    std::vector<double> present(dimensions);
    for (const auto& vector : vectors) {
      for (std::size_t d = 0; d < dimensions; ++d) {
        if (!std::isnan(vector[d])) result.mean[d] += vector[d], present[d] += 1;
      }
    }
    for (std::size_t d = 0; d < dimensions; ++d) result.mean[d] /= std::max(present[d], 1.0);
    std::vector<double> deviation(dimensions);
    for (const auto& vector : vectors) {
      for (std::size_t d = 0; d < dimensions; ++d) {
        if (!std::isnan(vector[d])) deviation[d] += (vector[d] - result.mean[d]) * (vector[d] - result.mean[d]);
      }
    }
    for (std::size_t d = 0; d < dimensions; ++d) {
      deviation[d] = std::sqrt(deviation[d] / std::max(present[d], 1.0));
      result.scale[d] = std::sqrt(weights[d]) / (deviation[d] < 1e-6 ? 1 : deviation[d]);
    }
    return result;
  }

  void apply(std::vector<float>& vector) const {
    for (std::size_t d = 0; d < vector.size(); ++d) {
      vector[d] = std::isnan(vector[d]) ? 0.0f : static_cast<float>((vector[d] - mean[d]) * scale[d]);
    }
  }
};

// A speaker label for every step of every speech run: the nearest centroid of the window around
// the step, then the most frequent label within the smoothing span (ties: the step's own label).
std::vector<std::vector<std::size_t>> label_steps(const FrameFeatures& features, const std::vector<FrameRun>& runs,
                                                  const Standardizer& standardizer, const std::vector<Group>& centroids,
                                                  const DiarizerParameters& parameters) {
  const std::size_t step = frames_of(parameters.reseg_step_ms);
  const std::size_t half_window = frames_of(parameters.reseg_window_ms) / 2;
  const std::size_t reach = frames_of(parameters.smoothing_ms) / 2 / step;
  std::vector<std::vector<std::size_t>> labels(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const FrameRun run = runs[r];
    std::vector<std::size_t> raw;
    for (std::size_t begin = run.begin; begin < run.end; begin += step) {
      const std::size_t centre = std::min(begin + step / 2, run.end - 1);
      const FrameRun around{std::max(run.begin, centre >= half_window ? centre - half_window : 0),
                            std::min(run.end, centre + half_window + 1)};
      std::vector<float> vector = embedding(features, around);
      standardizer.apply(vector);
      const Group point = unit_groups({vector}).front();
      std::size_t best = 0;
      double best_distance = std::numeric_limits<double>::infinity();
      for (std::size_t c = 0; c < centroids.size(); ++c) {
        const double distance = group_distance(point, centroids[c]);
        if (distance < best_distance) best = c, best_distance = distance;
      }
      raw.push_back(best);
    }
    labels[r].resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      std::map<std::size_t, std::size_t> votes;
      const std::size_t from = i >= reach ? i - reach : 0, to = std::min(raw.size(), i + reach + 1);
      for (std::size_t j = from; j < to; ++j) ++votes[raw[j]];
      std::size_t chosen = raw[i];
      for (const auto& [label, count] : votes) {
        if (count > votes[chosen]) chosen = label;
      }
      labels[r][i] = chosen;
    }
  }
  return labels;
}

// Joins the steps of each run into single-speaker spans; speakers are renumbered in order of
// first appearance.
DiarizationOutput make_output(const std::vector<FrameRun>& runs, const std::vector<std::vector<std::size_t>>& labels,
                              const DiarizerParameters& parameters) {
  const std::size_t step = frames_of(parameters.reseg_step_ms);
  std::map<std::size_t, std::int64_t> speaker_of_label;
  DiarizationOutput output;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (std::size_t i = 0; i < labels[r].size();) {
      std::size_t j = i;
      while (j < labels[r].size() && labels[r][j] == labels[r][i]) ++j;
      const auto [found, added] =
          speaker_of_label.try_emplace(labels[r][i], static_cast<std::int64_t>(speaker_of_label.size()));
      const std::size_t first = runs[r].begin + i * step, last = std::min(runs[r].end, runs[r].begin + j * step);
      output.spans.push_back({static_cast<float>(static_cast<double>(first) * kHopSecs),
                              static_cast<float>(static_cast<double>(last) * kHopSecs),
                              {found->second}});
      i = j;
    }
  }
  output.speaker_count = static_cast<std::int64_t>(speaker_of_label.size());
  return output;
}

}  // namespace

common::Result<DiarizationOutput> ClassicalDiarizer::diarize(AudioInput& audio,
                                                             const std::optional<DiarizeOptions>& options) {
  MU_TRY(const FrameFeatures features, extract_features(audio, parameters_));
  const std::vector<FrameRun> runs = find_speech(features.energy_db, parameters_);
  const std::vector<FrameRun> windows = make_windows(runs, parameters_);
  if (windows.empty()) return DiarizationOutput{};

  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(windows.size());
  for (const auto& window : windows) embeddings.push_back(embedding(features, window));
  const std::vector<double> weights = dimension_weights(parameters_);
  const Standardizer standardizer = Standardizer::fit(embeddings, weights);
  for (auto& vector : embeddings) standardizer.apply(vector);

  const Hierarchy hierarchy = Hierarchy::build(embeddings, static_cast<std::size_t>(parameters_.block_windows),
                                               static_cast<std::size_t>(parameters_.block_clusters));
  const std::size_t count = options
                                ? static_cast<std::size_t>(std::min<std::int64_t>(options->number_of_speakers, 1 << 20))
                                : count_speakers(hierarchy, embeddings, weights, speech_secs(runs), parameters_);
  const auto labels = hierarchy.cut(count);

  const std::size_t clusters = *std::max_element(labels.begin(), labels.end()) + 1;
  std::vector<Group> centroids(clusters, Group{std::vector<double>(embeddings.front().size()), 0});
  const std::vector<Group> points = unit_groups(embeddings);
  for (std::size_t i = 0; i < points.size(); ++i) {
    Group& centroid = centroids[labels[i]];
    for (std::size_t d = 0; d < centroid.sum.size(); ++d) centroid.sum[d] += points[i].sum[d];
    centroid.size += 1;
  }
  return make_output(runs, label_steps(features, runs, standardizer, centroids, parameters_), parameters_);
}

}  // namespace speaker_helper
