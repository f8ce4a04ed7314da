#pragma once
// Decision trees: the upstream data flow that feeds one transform, and the flow chart of
// checks and steps derived from it (a start, a decision per captured input, the transforms
// on the way as actions, the transform itself, the outcomes). Pure.

#include "model/index.hpp"
#include "support/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

struct StartPoint {
  NodeRef node;
  std::string_view label;   // "Untitled" when the node has none
  std::string_view kind;    // "unknown" when the node has none
  std::string_view reason;  // "captured-datapoint", "table-source" or "no-incoming"
};

/// The part of a diagram a tree is derived from: nodes and edges in diagram order.
struct Trace {
  std::vector<NodeRef> nodes;
  std::vector<EdgeRef> edges;
  std::vector<StartPoint> startPoints;
  std::size_t maxDepthReached = 0;
};

/// The nodes from which `transform` is reached against the flow in at most `depth` hops,
/// the edges among them, and the places a tree over them may start.
Trace upstreamTrace(const DocumentIndex& index, std::string_view transformId, std::size_t depth);

/// "4 nodes (2 datapoints, 1 table, 1 transform), 3 edges, depth 1".
std::string traceSummary(const Trace& trace);

/// The tree of `transform` over `trace` starting at `startPointId` (or at nothing): an
/// object with `nodes`, `edges` and `rootNodeId`.
Json deriveTree(const Trace& trace, NodeRef transform, std::optional<std::string_view> startPointId,
                JsonAllocator& allocator);

}  // namespace pelorant
