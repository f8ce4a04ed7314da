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
//
// Pivots may still be many on large graphs, most of them degenerate (the entering edge
// already tight, so the ranks stay as they are), and each walks one side of the tree. So
// the work is counted (nodes and edges visited, tree paths climbed) against a budget of
// about n log n for the size of the graph, and when it is spent the search stops with the
// ranking it holds. Every pivot keeps the ranks feasible and never raises their cost, so
// that is the best ranking found; the longest-path ranking it started from is kept
// instead should it be cheaper. The count is of steps, not of time, so the answer is the
// same on every machine.

#include <cstddef>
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

/// Work allowed per element (node or edge) and per doubling of a connected part's size:
/// enough to reach the optimum on diagrams of several thousand nodes.
inline constexpr double kRankEffort = 20;
/// Work allowed over all parts of one graph, whatever its size (about a second).
inline constexpr std::size_t kMostRankWork = 60'000'000;

struct Ranking {
  std::vector<int> ranks;  // one per node; each connected part starts at rank 0
  std::size_t work = 0;    // the steps taken, over all parts
  std::size_t budget = 0;  // the steps allowed, over all parts
};

/// Ranks of an acyclic graph without self loops, optimal unless the work budget runs out
/// first: `effort` × (nodes + edges) × log2(nodes + edges) per connected part, and at most
/// kMostRankWork in all. A search stops at the first pivot that ends beyond its budget.
Ranking rankWithinBudget(int nodeCount, std::span<const RankEdge> edges, double effort = kRankEffort);

/// The ranks alone.
std::vector<int> rankByNetworkSimplex(int nodeCount, std::span<const RankEdge> edges);

/// The sum over the edges of weight × (rank of head − rank of tail).
std::int64_t rankingCost(std::span<const int> ranks, std::span<const RankEdge> edges);

}  // namespace pelorant::layout
