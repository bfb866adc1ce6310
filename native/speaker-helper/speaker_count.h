#pragma once
// How many speakers a recording holds when nobody said: the clustering hierarchy is split from one
// cluster downwards, and each split is kept only while the two sides' embeddings lie further apart
// than splits of one voice do.
//
// A distance threshold on the hierarchy cannot tell this: the embeddings are centred on the
// recording's own average voice, so any two-way split of them has opposite-pointing halves and a
// cosine distance above 1, whether the halves are two voices or one.
#include <cstddef>
#include <vector>

#include "clustering.h"
#include "parameters.h"

namespace speaker_helper {

// The separation of the points labelled `a` from those labelled `b`: the square root of the mean,
// over the dimensions weighted by `weights`, of the squared difference of their means over their
// pooled variance. Unchanged by scaling or shifting any dimension.
double separation(const std::vector<std::vector<float>>& points, const std::vector<double>& weights,
                  const std::vector<std::size_t>& labels, std::size_t a, std::size_t b);

// The separation a split must reach, given the size of its smaller side in windows and the
// recording's seconds of speech; infinite when the smaller side is too small to be a speaker.
double required_separation(std::size_t smaller_side, double speech_secs, const DiarizerParameters& parameters);

// The number of clusters to cut the hierarchy at (at least 1 when there are points).
std::size_t count_speakers(const Hierarchy& hierarchy, const std::vector<std::vector<float>>& points,
                           const std::vector<double>& weights, double speech_secs,
                           const DiarizerParameters& parameters);

}  // namespace speaker_helper
