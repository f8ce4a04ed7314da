#pragma once
// Breaking cycles before ranking: a depth-first search from each node in turn, following
// edges in their given order; every edge that leads back to a node still on the search
// path closes a cycle and is reversed for the layout.

#include "layout/graph.hpp"

#include <span>
#include <vector>

namespace pelorant::layout {

/// For each edge, whether the layout reverses it. Self loops are never reversed (ranking
/// leaves them out).
std::vector<char> cycleBreakingReversals(int nodeCount, std::span<const LayeredEdge> edges);

}  // namespace pelorant::layout
