#pragma once
// The layered graph layout's own types: the graph it is given, the options it takes, the
// drawing it answers, and the proper layered graph (every edge joining neighbouring ranks)
// that the ordering and placement steps work on.

#include "model/document.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelorant::layout {

/// Where the ranks run: "TB" top to bottom, "BT" bottom to top, "LR" left to right,
/// "RL" right to left.
enum class Direction { TopBottom, BottomTop, LeftRight, RightLeft };

std::optional<Direction> parseDirection(std::string_view name);

struct LayeredOptions {
  Direction direction = Direction::TopBottom;
  double nodeSeparation = 50;  // between neighbouring nodes of a rank
  double rankSeparation = 50;  // between neighbouring ranks
  double edgeSeparation = 20;  // between an edge's bend and its neighbours in a rank
  double marginX = 0;
  double marginY = 0;
};

struct LayeredNode {
  double width = 0;
  double height = 0;
};

/// An edge between two nodes, by their index. Repeats of a source-target pair, and the
/// direction of edges closing a cycle, are the layout's own business.
struct LayeredEdge {
  int source = 0;
  int target = 0;
};

struct LayeredGraph {
  std::vector<LayeredNode> nodes;
  std::vector<LayeredEdge> edges;
};

struct LayeredDrawing {
  std::vector<Point> centres;              // one per node
  std::vector<std::vector<Point>> routes;  // one per edge, from source to target
  std::vector<int> ranks;                  // one per node, 0 = the first rank
  double width = 0;                        // of everything drawn, margins included
  double height = 0;                       // 0 when there is nothing to draw
};

/// The most nodes, edges and rank-crossing bends one layout takes; a larger graph is
/// refused with the error "too-large" rather than exhausting memory.
inline constexpr std::size_t kMaxLayoutNodes = 50000;
inline constexpr std::size_t kMaxLayoutEdges = 200000;
inline constexpr std::size_t kMaxLayoutBends = 1000000;

/// A graph whose every edge joins neighbouring ranks: the real nodes first, then one bend
/// node for every rank an edge passes through. Each node lists its neighbours one rank
/// up and one rank down, with the weight of the joining segment.
struct ProperGraph {
  int size = 0;
  int rankCount = 0;
  std::vector<int> rank;
  std::vector<int> upStart, up, upWeight;
  std::vector<int> downStart, down, downWeight;

  std::span<const int> ups(int v) const { return span(up, upStart, v); }
  std::span<const int> downs(int v) const { return span(down, downStart, v); }
  std::span<const int> upWeights(int v) const { return span(upWeight, upStart, v); }
  std::span<const int> downWeights(int v) const { return span(downWeight, downStart, v); }

  struct Segment {
    int upper;
    int lower;
    int weight;
  };
  /// Builds the neighbour lists from segments, each joining rank r to rank r + 1; a node's
  /// neighbours keep the order of the segments.
  void connect(std::span<const Segment> segments);

 private:
  static std::span<const int> span(const std::vector<int>& list, const std::vector<int>& start, int v) {
    return {list.data() + start[v], static_cast<std::size_t>(start[v + 1] - start[v])};
  }
};

/// The nodes of each rank, left to right.
using Layers = std::vector<std::vector<int>>;

/// Each node's place in its rank.
std::vector<int> placesIn(const Layers& layers, int size);

/// Nodes joined into connected parts; each part is named by its smallest node.
class ConnectedParts {
 public:
  explicit ConnectedParts(int size);
  void join(int a, int b);
  int partOf(int v);

 private:
  std::vector<int> parent_;
};

}  // namespace pelorant::layout
