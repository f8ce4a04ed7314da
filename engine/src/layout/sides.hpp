#pragma once
// Where an edge meets its nodes after a layout. A layout moves nodes but not the points an
// edge was drawn from, so an edge drawn from a node's right side to another's left may end
// up looping around both once the nodes sit one above the other. After a layout every edge
// takes the sides of its two nodes that face each other in the layout's direction.

#include "layout/graph.hpp"

#include <string_view>

namespace pelorant::layout {

/// A node's box: its top-left corner and size.
struct Box {
  Point topLeft;
  Size size;
};

/// The handle ids an edge connects at: "source-" and "target-" followed by a side.
struct EdgeSides {
  std::string_view source;
  std::string_view target;
};

/// The sides at which an edge from the `source` box to the `target` box connects:
///  - when the target lies wholly ahead of the source in `direction` (the next rank), the
///    source's leading side and the target's trailing side (TB: bottom → top, LR: right →
///    left);
///  - when it lies wholly behind (an edge that closes a cycle, or runs against the flow),
///    the reverse pair, so that the edge still leaves towards its target rather than
///    wrapping around both nodes (TB: top → bottom, LR: left → right);
///  - when the two overlap along the direction (side by side, as a node beside a pinned
///    one), the sides facing across it (TB: right → left when the target is to the right);
///  - when they coincide, the forward pair.
EdgeSides facingSides(Direction direction, const Box& source, const Box& target);

}  // namespace pelorant::layout
