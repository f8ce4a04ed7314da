#pragma once
// The layered (Sugiyama) layout: cycles broken by depth-first search, ranks by network
// simplex, the order within ranks by barycentre sweeps, coordinates after Brandes and
// Köpf, then the drawing turned to the requested direction and moved inside its margins.
//
// Self loops take no part in ranking and are drawn as a small loop beside their node; an
// edge that repeats a source-target pair adds nothing to the layout and shares the route
// of the first. Where a route leaves or enters a box is given to 1/64 px.

#include "layout/graph.hpp"

namespace pelorant::layout {

/// Throws EngineError "too-large" when the graph exceeds the limits in graph.hpp.
LayeredDrawing layeredLayout(const LayeredGraph& graph, const LayeredOptions& options);

}  // namespace pelorant::layout
