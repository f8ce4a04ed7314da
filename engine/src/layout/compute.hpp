#pragma once
// Automatic layout of a diagram: which nodes move, the layered layout of the connected
// ones, and the placement of the unconnected ones to the right of them.
//
// Images and pinned nodes stay where they are, and edges that touch them are left out, so a
// node joined only to pinned nodes counts as unconnected. Every node is laid out as a box
// of its kind's fixed size, whatever size it is drawn at.

#include "layout/graph.hpp"
#include "model/document.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelorant::layout {

/// The layered layout's options for diagrams.
inline constexpr double kDiagramNodeSeparation = 80;
inline constexpr double kDiagramRankSeparation = 120;
inline constexpr double kDiagramMargin = 40;
/// Unconnected nodes start this far right of the rightmost laid-out top-left corner.
inline constexpr double kUnconnectedOffset = 300;
/// Under the "auto" strategy, more unconnected nodes than this are put in a grid.
inline constexpr std::size_t kAutoGridAbove = 50;

/// The box a node of `kind` takes in a layout.
Size layoutSize(std::string_view kind);

struct LayoutNode {
  std::string_view id;    // unique within the request
  std::string_view kind;  // the node's `type`
};

struct LayoutLink {
  std::string_view source;
  std::string_view target;
};

struct LayoutRequest {
  std::vector<LayoutNode> nodes;
  std::vector<LayoutLink> links;  // ends that name no movable node leave a link out
  Direction direction = Direction::TopBottom;
  std::unordered_set<std::string_view> pinned;
  /// "auto", "grid", or anything else for a single column of unconnected nodes.
  std::string_view strategy = "auto";
};

struct Placement {
  std::size_t node;  // index into LayoutRequest::nodes
  Point topLeft;
};

/// The new top-left corners of the nodes that move, in the order of the nodes. Pure.
std::vector<Placement> computeLayout(const LayoutRequest& request);

}  // namespace pelorant::layout
