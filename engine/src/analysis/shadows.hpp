#pragma once
// Shadow nodes: an edge into or out of a transform marked `shadowed` is drawn to a copy of
// the transform placed near the edge's other end; a transform all of whose edges are drawn
// to shadows is hidden. Pure; nothing here is stored.

#include "model/index.hpp"
#include "support/json.hpp"

namespace pelorant {

/// The overlay of a document's shadowed edges: `nodes` (the shadow nodes, in edge order),
/// `hiddenTransformIds` (in node order) and `redirects` (per shadowed edge, `edgeId` and the
/// `end`, "source" or "target", drawn to its shadow).
Json computeShadows(const DocumentIndex& index, JsonAllocator& allocator);

}  // namespace pelorant
