#pragma once
// Average-linkage agglomerative clustering on cosine distance.
//
// The average cosine distance between two groups of unit vectors is 1 - (sum of the first) . (sum
// of the second) / (size of the first * size of the second), so a group is kept as the sum of its
// unit vectors and its size: no distance matrix is stored, memory grows with the number of points
// only. Merges are found with the nearest-neighbour chain, which average linkage allows.
#include <cstddef>
#include <vector>

namespace speaker_helper {

struct Group {
  std::vector<double> sum;  // the sum of its members' unit vectors
  double size = 0;          // how many members
};

// A group for each vector (normalised to unit length; a zero vector stays zero).
std::vector<Group> unit_groups(const std::vector<std::vector<float>>& vectors);

// The average cosine distance between two groups.
double group_distance(const Group& a, const Group& b);

// The whole merge hierarchy of a set of points, built once and then cut at any count.
class Hierarchy {
 public:
  // Clusters in two stages when there are more than `block` points: each run of `block`
  // consecutive points is first clustered into at most `block_clusters` groups, and the
  // hierarchy is built over the groups of all blocks.
  static Hierarchy build(const std::vector<std::vector<float>>& vectors, std::size_t block, std::size_t block_clusters);

  // Each point's cluster when the hierarchy is cut at `count` clusters (at least one, and no more
  // than there are groups), numbered 0, 1, ... in order of first appearance among the points.
  std::vector<std::size_t> cut(std::size_t count) const;

  // The most clusters a cut can give.
  std::size_t group_count() const { return group_count_; }

  struct Merge {
    std::size_t a;
    std::size_t b;
    double distance;
  };

 private:
  std::vector<std::size_t> group_of_point_;
  std::size_t group_count_ = 0;
  std::vector<Merge> merges_;  // by ascending distance
};

// Clusters the groups into `count` clusters (or fewer when there are fewer groups); answers each
// group's cluster, numbered by first appearance.
std::vector<std::size_t> cluster_groups(const std::vector<Group>& groups, std::size_t count);

}  // namespace speaker_helper
