#pragma once
// Average-linkage agglomerative clustering on cosine distance.
//
// The average cosine distance between two groups of unit vectors is 1 - (sum of the first) . (sum
// of the second) / (size of the first * size of the second), so a group is kept as the sum of its
// unit vectors and its size: no distance matrix is stored, memory grows with the number of points
// only. Merges are found with the nearest-neighbour chain, which average linkage allows.
#include <cstddef>
#include <optional>
#include <vector>

namespace speaker_helper {

struct Group {
  std::vector<double> sum;  // the sum of its members' unit vectors
  double size = 0;          // how many members
};

struct StopRule {
  std::optional<std::size_t> count;  // stop at this many groups (at most as many as there are inputs)
  double threshold = 1;              // without a count: merge only while the distance is at most this
};

// A group for each vector (normalised to unit length; a zero vector stays zero).
std::vector<Group> unit_groups(const std::vector<std::vector<float>>& vectors);

// Clusters the groups; answers each input group's cluster, numbered 0, 1, ... in order of first
// appearance among the inputs.
std::vector<std::size_t> cluster_groups(const std::vector<Group>& groups, const StopRule& stop);

// Clusters points in two stages when there are more than `block` of them: each run of `block`
// consecutive points is first clustered into at most `block_clusters` groups, then the groups of
// all blocks are clustered together by the stop rule.
std::vector<std::size_t> cluster_points(const std::vector<std::vector<float>>& vectors, const StopRule& stop,
                                        std::size_t block, std::size_t block_clusters);

// The average cosine distance between two groups.
double group_distance(const Group& a, const Group& b);

}  // namespace speaker_helper
