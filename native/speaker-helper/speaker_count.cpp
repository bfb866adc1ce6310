/*
 * Chooses the number of speakers by walking the clustering hierarchy from one cluster towards
 * finer cuts. At each step count_speakers finds the cluster that was divided, measures how far
 * apart its two halves lie, and compares that with the separation required for their size and the
 * amount of speech. The first split that falls short ends the walk, so finer cuts below it are not
 * looked at. Labels and points are parallel: entry i of both describes the same embedding.
 */
#include "speaker_count.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace speaker_helper {

namespace {

struct Split {
  std::size_t a;
  std::size_t b;
};

// The two clusters of the finer cut that are one cluster in the coarser cut.
std::optional<Split> find_split(const std::vector<std::size_t>& coarse, const std::vector<std::size_t>& fine) {
  // Remembers the first fine label met in each coarse cluster; a second, different one reveals the
  // split. With coarse 0 0 1 and fine 0 2 1, the second point gives the split 0 and 2.
  std::map<std::size_t, std::size_t> fine_of_coarse;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    const auto [found, added] = fine_of_coarse.try_emplace(coarse[i], fine[i]);
    if (!added && found->second != fine[i]) return Split{found->second, fine[i]};
  }
  return std::nullopt;
}

std::size_t members(const std::vector<std::size_t>& labels, std::size_t label) {
  return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), label));
}

}  // namespace

// Gathers sums and sums of squares in one pass, from which means and variance follow. In one
// dimension of weight 1, points 0 and 2 against 10 and 12 have means 1 and 11 and a pooled
// variance of 1, so the separation is the square root of 100, which is 10.
double separation(const std::vector<std::vector<float>>& points, const std::vector<double>& weights,
                  const std::vector<std::size_t>& labels, std::size_t a, std::size_t b) {
  if (points.empty()) return 0;
  const std::size_t dimensions = points.front().size();
  std::vector<double> sum[2] = {std::vector<double>(dimensions), std::vector<double>(dimensions)};
  std::vector<double> squares[2] = {std::vector<double>(dimensions), std::vector<double>(dimensions)};
  double count[2] = {0, 0};
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (labels[i] != a && labels[i] != b) continue;
    const int side = labels[i] == a ? 0 : 1;
    count[side] += 1;
    for (std::size_t d = 0; d < dimensions; ++d) {
      sum[side][d] += points[i][d];
      squares[side][d] += static_cast<double>(points[i][d]) * points[i][d];
    }
  }
  // An empty side has no mean, so the divisions below need both counts to be above zero.
  if (count[0] == 0 || count[1] == 0 || dimensions == 0) return 0;
  double total = 0, weight = 0;
  for (std::size_t d = 0; d < dimensions; ++d) {
    const double mean_a = sum[0][d] / count[0], mean_b = sum[1][d] / count[1];
    const double within = (squares[0][d] - count[0] * mean_a * mean_a + squares[1][d] - count[1] * mean_b * mean_b) /
                          (count[0] + count[1]);
    const double difference = (mean_a - mean_b) * (mean_a - mean_b);
    // A dimension without spread on either side counts only when its means differ at all.
    total += weights[d] * difference / std::max(within, 1e-12 * (1 + difference));
    weight += weights[d];
  }
  return weight > 0 ? std::sqrt(total / weight) : 0;
}

double required_separation(std::size_t smaller_side, double speech_secs, const DiarizerParameters& parameters) {
  // Infinity makes the caller's comparison fail for every finite separation, so a side this small
  // ends the walk.
  if (smaller_side < static_cast<std::size_t>(parameters.split_min_side_windows)) {
    return std::numeric_limits<double>::infinity();
  }
  // The extra demand shrinks as the smaller side grows: with a base of 2 and a small-side setting
  // of 10, a side of 5 windows needs 4 and one of 100 needs 2.1. The max keeps the division
  // defined if the minimum side is set to 0.
  const double required = parameters.split_separation + parameters.split_small_side_windows /
                                                            static_cast<double>(std::max<std::size_t>(smaller_side, 1));
  return speech_secs * 1000 < parameters.short_speech_ms ? required * parameters.short_speech_factor : required;
}

std::size_t count_speakers(const Hierarchy& hierarchy, const std::vector<std::vector<float>>& points,
                           const std::vector<double>& weights, double speech_secs,
                           const DiarizerParameters& parameters) {
  if (points.empty()) return 0;
  std::vector<std::size_t> coarse = hierarchy.cut(1);
  std::size_t count = 1;
  while (count < hierarchy.group_count()) {
    std::vector<std::size_t> fine = hierarchy.cut(count + 1);
    const auto split = find_split(coarse, fine);
    // When the next cut divides no cluster there is nothing to measure, and the count stays where
    // it is.
    if (!split) break;
    const std::size_t smaller = std::min(members(fine, split->a), members(fine, split->b));
    // Compares just the two new halves, under their labels in the finer cut; the other clusters
    // have no part in the decision.
    if (separation(points, weights, fine, split->a, split->b) < required_separation(smaller, speech_secs, parameters))
      break;
    // The accepted cut becomes the coarse side of the next comparison.
    coarse = std::move(fine);
    ++count;
  }
  return count;
}

}  // namespace speaker_helper
