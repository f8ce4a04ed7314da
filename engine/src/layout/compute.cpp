/*
 * Places the movable nodes in two groups. Nodes joined by a link between movable nodes go through
 * layeredLayout as one graph; the rest are put in a grid or a column starting to the right of that
 * drawing. Both groups write into one list indexed like the request's nodes, and entries left
 * empty there are the nodes that stay put. The connected group has to be placed first, since its
 * rightmost corner decides where the other begins.
 */
#include "layout/compute.hpp"

#include "layout/layered.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace pelorant::layout {

namespace {

constexpr double kGridGapX = 80;
constexpr double kGridGapY = 40;
constexpr double kColumnGap = 40;
constexpr double kFirstRow = 40;

}  // namespace

// A kind not listed here gets the same box as a component.
Size layoutSize(std::string_view kind) {
  if (kind == "datapoint") return {200, 100};
  if (kind == "component") return {180, 90};
  if (kind == "transform") return {165, 95};
  if (kind == "table") return {200, 120};
  if (kind == "screen") return {160, 130};
  return {180, 90};
}

std::vector<Placement> computeLayout(const LayoutRequest& request) {
  const auto& nodes = request.nodes;
  std::vector<char> movable(nodes.size(), 0);
  std::unordered_map<std::string_view, std::size_t> indexOf;
  indexOf.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    movable[i] = nodes[i].kind != "image" && !request.pinned.contains(nodes[i].id);
    indexOf.emplace(nodes[i].id, i);
  }
  auto movableIndex = [&](std::string_view id) -> std::optional<std::size_t> {
    const auto it = indexOf.find(id);
    if (it == indexOf.end() || !movable[it->second]) return std::nullopt;
    return it->second;
  };

  // Connected nodes: the movable ends of links between movable nodes, in node order.
  std::vector<std::pair<std::size_t, std::size_t>> links;
  // A link from a movable node to itself also marks it as connected, so it joins the layered
  // graph.
  std::vector<char> connected(nodes.size(), 0);
  for (const auto& link : request.links) {
    const auto source = movableIndex(link.source), target = movableIndex(link.target);
    if (!source || !target) continue;
    links.emplace_back(*source, *target);
    connected[*source] = connected[*target] = 1;
  }
  std::vector<std::optional<Point>> placed(nodes.size());
  std::vector<int> graphIndex(nodes.size(), -1);
  LayeredGraph graph;
  std::vector<std::size_t> unconnected;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!movable[i]) continue;
    if (connected[i]) {
      // Graph nodes are numbered without gaps, separately from the request's nodes; -1 marks a
      // node outside the graph. The edges are added only after this loop, when both ends have
      // their numbers.
      graphIndex[i] = static_cast<int>(graph.nodes.size());
      const Size size = layoutSize(nodes[i].kind);
      graph.nodes.push_back({size.width, size.height});
    } else {
      unconnected.push_back(i);
    }
  }

  double startX = 0;
  if (!graph.nodes.empty()) {
    for (const auto& [source, target] : links) graph.edges.push_back({graphIndex[source], graphIndex[target]});
    LayeredOptions options;
    options.direction = request.direction;
    options.nodeSeparation = kDiagramNodeSeparation;
    options.rankSeparation = kDiagramRankSeparation;
    options.marginX = options.marginY = kDiagramMargin;
    const LayeredDrawing drawing = layeredLayout(graph, options);
    double rightmost = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (graphIndex[i] < 0) continue;
      const auto& box = graph.nodes[graphIndex[i]];
      const Point centre = drawing.centres[graphIndex[i]];
      // The drawing gives centres, while placements are top-left corners, hence half the box is
      // taken off.
      placed[i] = Point{centre.x - box.width / 2, centre.y - box.height / 2};
      rightmost = std::max(rightmost, placed[i]->x);
    }
    // The offset is measured from a left edge. The widest box is 200, so at least 100 stays clear
    // between the drawing and the first unconnected node.
    startX = rightmost + kUnconnectedOffset;
  }

  if (!unconnected.empty()) {
    const bool grid =
        request.strategy == "grid" || (request.strategy == "auto" && unconnected.size() > kAutoGridAbove);
    if (grid) {
      // Every cell is as large as the largest box plus the gaps, so that boxes of different
      // kinds never overlap.
      const auto columns = std::max<std::size_t>(
          4, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(unconnected.size())))));
      // The column count above is the rounded-up square root, at least 4: 51 nodes give 8 columns
      // and 7 rows, while 5 nodes give 4 columns.
      double cellWidth = 0, cellHeight = 0;
      for (const auto i : unconnected) {
        const Size size = layoutSize(nodes[i].kind);
        cellWidth = std::max(cellWidth, size.width + kGridGapX);
        cellHeight = std::max(cellHeight, size.height + kGridGapY);
      }
      for (std::size_t k = 0; k < unconnected.size(); ++k) {
        // Fills row by row. With 8 columns and cells of 280 by 160, the node at k = 10 lands in
        // column 2, row 1, at startX + 560 and y = 200.
        const auto column = static_cast<double>(k % columns), row = static_cast<double>(k / columns);
        placed[unconnected[k]] = Point{startX + column * cellWidth, kFirstRow + row * cellHeight};
      }
    } else {
      double y = kFirstRow;
      for (const auto i : unconnected) {
        placed[i] = Point{startX, y};
        // Steps by each node's own height: after a datapoint at 40 the next node starts at 40 +
        // 100 + 40 = 180.
        y += layoutSize(nodes[i].kind).height + kColumnGap;
      }
    }
  }

  std::vector<Placement> result;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (placed[i]) result.push_back({i, *placed[i]});
  }
  return result;
}

}  // namespace pelorant::layout
