#pragma once
// Crossing reduction: the order of the nodes within each rank.
//
// Two searches, each from its own first order: one from a depth-first search downwards
// from the nodes in rank order, one upwards from the nodes in reverse rank order. In each,
// sweeps alternate up and down the ranks, each sorting a rank by the barycentre of its
// neighbours in the rank just fixed (nodes without such neighbours keep their places),
// breaking ties to the left on two sweeps and to the right on the next two; after each
// sweep neighbouring nodes are exchanged wherever that removes crossings. The order with
// the fewest crossings is kept; twelve sweeps without improvement end the sweeps. Then
// sifting, from that order: every node in turn is moved to the place in its rank with the
// fewest crossings on both sides, rank after rank, downwards and upwards, until a pass
// moves nothing. The search with fewer crossings wins. A budget of work (neighbours read,
// pairs compared) of about n log n for the size of the graph ends the searches early on
// large graphs only. The count is of steps, not of time, so the order is the same on
// every machine.

#include "layout/graph.hpp"

#include <cstddef>
#include <cstdint>

namespace pelorant::layout {

/// Work allowed per node or segment and per doubling of a connected part's size.
inline constexpr double kOrderEffort = 300;
/// Sweeps without fewer crossings that end a search's sweeps.
inline constexpr int kSweepPatience = 12;
/// Work allowed over all parts of one graph, whatever its size (a second or two).
inline constexpr std::size_t kMostOrderWork = 120'000'000;

Layers orderRanks(const ProperGraph& graph);

/// Weighted crossings between neighbouring ranks (accumulator tree, O(E log V) per pair).
std::int64_t countCrossings(const ProperGraph& graph, const Layers& layers);

}  // namespace pelorant::layout
