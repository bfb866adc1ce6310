/*
 * Groups vectors by average-linkage clustering on cosine distance. Vectors are scaled to unit
 * length and groups keep only the sum and count of their members, which is enough to compute
 * average distances. The full list of merges is built once and sorted by distance, so cutting it
 * at a different count just replays a shorter or longer prefix. Large inputs are first clustered
 * block by block, and the resulting groups, not the points, enter the final hierarchy.
 */
#include "clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace speaker_helper {

namespace {

using Merge = Hierarchy::Merge;

// Follows parents to the root and points visited entries at their grandparents on the way, which
// shortens later searches; that is why `parent` is not const. With 3→2→1→0, a search from 3 leaves
// 3 pointing at 1.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t at) {
  while (parent[at] != at) at = parent[at] = parent[parent[at]];
  return at;
}

// Every merge of the full hierarchy, by the nearest-neighbour chain: O(n^2) distance evaluations.
std::vector<Merge> all_merges(std::vector<Group> groups) {
  std::vector<Merge> merges;
  std::vector<bool> active(groups.size(), true);
  std::size_t remaining = groups.size();
  std::vector<std::size_t> chain;
  while (remaining > 1) {
    // Merging the chain's only two links empties it; it then restarts from the lowest active
    // group.
    if (chain.empty())
      chain.push_back(static_cast<std::size_t>(std::find(active.begin(), active.end(), true) - active.begin()));
    const std::size_t tip = chain.back();
    // The previous link wins ties, which guarantees that the chain ends in a reciprocal pair.
    std::optional<std::size_t> nearest;
    double nearest_distance = std::numeric_limits<double>::infinity();
    if (chain.size() >= 2) {
      nearest = chain[chain.size() - 2];
      nearest_distance = group_distance(groups[tip], groups[*nearest]);
    }
    for (std::size_t other = 0; other < groups.size(); ++other) {
      if (!active[other] || other == tip) continue;
      const double distance = group_distance(groups[tip], groups[other]);
      // Strictly less, so an equally near group can't displace the previous link.
      if (!nearest || distance < nearest_distance) {
        nearest = other;
        nearest_distance = distance;
      }
    }
    if (chain.size() >= 2 && *nearest == chain[chain.size() - 2]) {
      // Only the merged pair leaves the chain. The earlier links stay usable, since under average
      // linkage a merged group is no nearer to another group than the nearer of its two parts was.
      chain.resize(chain.size() - 2);
      // The merged group lives on under the lower index, so a later merge naming that index means
      // the whole group, not the original member.
      const std::size_t keep = std::min(tip, *nearest), drop = std::max(tip, *nearest);
      merges.push_back({keep, drop, nearest_distance});
      for (std::size_t d = 0; d < groups[keep].sum.size(); ++d) groups[keep].sum[d] += groups[drop].sum[d];
      groups[keep].size += groups[drop].size;
      active[drop] = false;
      --remaining;
    } else {
      chain.push_back(*nearest);
    }
  }
  return merges;
}

// Numbers the clusters 0, 1, 2 and so on without gaps, which lets callers take the highest label
// plus one as the cluster count.
std::vector<std::size_t> first_appearance_labels(std::vector<std::size_t>& parent) {
  std::vector<std::size_t> labels(parent.size());
  std::vector<std::size_t> label_of_root(parent.size(), std::numeric_limits<std::size_t>::max());
  std::size_t next = 0;
  for (std::size_t at = 0; at < parent.size(); ++at) {
    const std::size_t root = find_root(parent, at);
    if (label_of_root[root] == std::numeric_limits<std::size_t>::max()) label_of_root[root] = next++;
    labels[at] = label_of_root[root];
  }
  return labels;
}

// Average linkage never merges below an earlier merge, so the hierarchy cut at a count is a prefix
// of the merges sorted by distance.
std::vector<Merge> sorted_merges(const std::vector<Group>& groups) {
  std::vector<Merge> merges = all_merges(groups);
  // Stable, so merges at equal distance keep the order in which they were made.
  std::stable_sort(merges.begin(), merges.end(),
                   [](const Merge& x, const Merge& y) { return x.distance < y.distance; });
  return merges;
}

// Applies merges until `count` clusters remain; 0 is treated as 1, and a count above the number of
// groups leaves them all separate. Four groups with merges (0,2), (1,3), (0,1) cut at 2 stop after
// the second merge and give labels 0, 1, 0, 1.
std::vector<std::size_t> cut_merges(const std::vector<Merge>& merges, std::size_t groups, std::size_t count) {
  std::vector<std::size_t> parent(groups);
  std::iota(parent.begin(), parent.end(), 0);
  std::size_t clusters = groups;
  for (const auto& merge : merges) {
    if (clusters <= std::max<std::size_t>(count, 1)) break;
    const std::size_t a = find_root(parent, merge.a), b = find_root(parent, merge.b);
    if (a == b) continue;
    parent[std::max(a, b)] = std::min(a, b);
    --clusters;
  }
  return first_appearance_labels(parent);
}

}  // namespace

double group_distance(const Group& a, const Group& b) {
  if (a.size <= 0 || b.size <= 0) return 1;
  double dot = 0;
  for (std::size_t d = 0; d < a.sum.size(); ++d) dot += a.sum[d] * b.sum[d];
  // For sums of unit vectors this equals the mean cosine distance over all pairs. With (1,0) and
  // (0,1) in one group and (1,0) in the other, the dot product is 1 and the result 1 - 1/2 = 0.5,
  // the mean of 0 and 1.
  return 1 - dot / (a.size * b.size);
}

std::vector<Group> unit_groups(const std::vector<std::vector<float>>& vectors) {
  std::vector<Group> groups;
  groups.reserve(vectors.size());
  for (const auto& vector : vectors) {
    double norm = 0;
    for (const float value : vector) norm += static_cast<double>(value) * value;
    norm = std::sqrt(norm);
    Group group{std::vector<double>(vector.size()), 1};
    // A zero vector has no direction and stays zero, which puts it at distance 1 from every group.
    for (std::size_t d = 0; d < vector.size(); ++d) group.sum[d] = norm > 0 ? vector[d] / norm : 0;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<std::size_t> cluster_groups(const std::vector<Group>& groups, std::size_t count) {
  return cut_merges(sorted_merges(groups), groups.size(), count);
}

Hierarchy Hierarchy::build(const std::vector<std::vector<float>>& vectors, std::size_t block,
                           std::size_t block_clusters) {
  Hierarchy hierarchy;
  std::vector<Group> points = unit_groups(vectors);
  // Few enough points: each one is its own group, so the hierarchy can be cut down to single
  // points.
  if (points.size() <= block) {
    hierarchy.group_of_point_.resize(points.size());
    std::iota(hierarchy.group_of_point_.begin(), hierarchy.group_of_point_.end(), 0);
    hierarchy.group_count_ = points.size();
    hierarchy.merges_ = sorted_merges(points);
    return hierarchy;
  }

  std::vector<Group> block_groups;
  hierarchy.group_of_point_.resize(points.size());
  for (std::size_t begin = 0; begin < points.size(); begin += block) {
    const std::size_t end = std::min(points.size(), begin + block);
    const std::vector<Group> members(points.begin() + static_cast<std::ptrdiff_t>(begin),
                                     points.begin() + static_cast<std::ptrdiff_t>(end));
    const auto labels = cluster_groups(members, block_clusters);
    const std::size_t first = block_groups.size();
    const std::size_t made = *std::max_element(labels.begin(), labels.end()) + 1;
    // New groups start at size 0 and zero sums, then collect their members below; `first` shifts
    // this block's labels past the groups of earlier blocks.
    block_groups.resize(first + made, Group{std::vector<double>(points.front().sum.size()), 0});
    for (std::size_t i = 0; i < labels.size(); ++i) {
      Group& group = block_groups[first + labels[i]];
      for (std::size_t d = 0; d < group.sum.size(); ++d) group.sum[d] += members[i].sum[d];
      group.size += 1;
      hierarchy.group_of_point_[begin + i] = first + labels[i];
    }
  }
  hierarchy.group_count_ = block_groups.size();
  // The groups carry their sums and sizes into this pass, so distances still average over the
  // points and a large group weighs more than a small one.
  hierarchy.merges_ = sorted_merges(block_groups);
  return hierarchy;
}

// Can't return more clusters than there are groups: points joined within a block stay together at
// any count.
std::vector<std::size_t> Hierarchy::cut(std::size_t count) const {
  const auto group_labels = cut_merges(merges_, group_count_, count);
  // Renumbered by first appearance among the points, whatever the groups' order.
  std::vector<std::size_t> label_of_group(group_count_, std::numeric_limits<std::size_t>::max());
  std::vector<std::size_t> labels(group_of_point_.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A reference, so the number given at a cluster's first point is stored for its later ones.
    std::size_t& label = label_of_group[group_labels[group_of_point_[i]]];
    if (label == std::numeric_limits<std::size_t>::max()) label = next++;
    labels[i] = label;
  }
  return labels;
}

}  // namespace speaker_helper
