#pragma once
// Crossing reduction: the order of the nodes within each rank.
//
// The first order comes from a depth-first search downwards from the nodes in rank order.
// Then sweeps alternate up and down the ranks, each sorting a rank by the barycentre of its
// neighbours in the rank just fixed (nodes without such neighbours keep their places),
// breaking ties to the left on two sweeps and to the right on the next two; after each
// sweep neighbouring nodes are exchanged wherever that removes crossings. The order with
// the fewest crossings is kept; four sweeps without improvement end the search, and so
// does a budget of work (neighbours read, pairs compared) of about n log n for the size of
// the graph, which only large graphs reach. The count is of steps, not of time, so the
// order is the same on every machine.

#include "layout/graph.hpp"

#include <cstddef>
#include <cstdint>

namespace pelorant::layout {

/// Work allowed per node or segment and per doubling of a connected part's size.
inline constexpr double kOrderEffort = 50;
/// Work allowed over all parts of one graph, whatever its size (a second or two).
inline constexpr std::size_t kMostOrderWork = 120'000'000;

Layers orderRanks(const ProperGraph& graph);

/// Weighted crossings between neighbouring ranks (accumulator tree, O(E log V) per pair).
std::int64_t countCrossings(const ProperGraph& graph, const Layers& layers);

}  // namespace pelorant::layout
