#pragma once
// Rank assignment by network simplex: every edge spans at least its minimum length and the
// sum over the edges of weight × span is as small as it can be.
//
// The classic formulation recomputes the tree's postorder numbers and every cut value after
// each pivot and scans every edge for the entering one, which is quadratic or worse on large
// graphs. Here a cut value is read from one number per node, the net outgoing weight of its
// subtree, which a pivot changes only along the two tree paths it touches; the entering
// edge is looked for among the edges of the smaller side of the cut only, and the search
// stops at the first tight one.

#include <cstdint>
#include <span>
#include <vector>

namespace pelorant::layout {

struct RankEdge {
  int tail = 0;
  int head = 0;
  std::int64_t weight = 1;
  int minLength = 1;
};

/// Optimal ranks of an acyclic graph without self loops. Each connected part starts at
/// rank 0.
std::vector<int> rankByNetworkSimplex(int nodeCount, std::span<const RankEdge> edges);

/// The sum over the edges of weight × (rank of head − rank of tail).
std::int64_t rankingCost(std::span<const int> ranks, std::span<const RankEdge> edges);

}  // namespace pelorant::layout
