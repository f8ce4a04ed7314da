#pragma once
// Crossing reduction: the order of the nodes within each rank.
//
// The first order comes from a depth-first search downwards from the nodes in rank order.
// Then sweeps alternate up and down the ranks, each sorting a rank by the barycentre of its
// neighbours in the rank just fixed (nodes without such neighbours keep their places),
// breaking ties to the left on two sweeps and to the right on the next two; after each
// sweep neighbouring nodes are exchanged wherever that removes crossings. The order with
// the fewest crossings is kept; four sweeps without improvement end the search.

#include "layout/graph.hpp"

#include <cstdint>

namespace pelorant::layout {

Layers orderRanks(const ProperGraph& graph);

/// Weighted crossings between neighbouring ranks (accumulator tree, O(E log V) per pair).
std::int64_t countCrossings(const ProperGraph& graph, const Layers& layers);

}  // namespace pelorant::layout
