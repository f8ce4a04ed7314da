/*
 * Turns a directed graph into box centres and edge routes inside a margin. Edges are first reduced
 * to distinct pairs, then to acyclic rank edges, and the index tables built on the way lead each
 * original edge back to its chain of bend nodes when routes are drawn. Ranking, ordering and
 * placement run in that order, because each reads what the one before it produced. Positions are
 * computed in one frame with ranks running downwards, and are turned to the requested direction
 * only as centres and routes are written out. The move inside the margins comes last, since it
 * needs the extent of everything drawn.
 */
#include "layout/layered.hpp"

#include "layout/acyclic.hpp"
#include "layout/order.hpp"
#include "layout/position.hpp"
#include "layout/rank.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace pelorant::layout {

namespace {

// Packs an ordered pair into one map key, so a to b and b to a stay distinct. The step through 32
// unsigned bits keeps a sign from spreading into the other half.
std::uint64_t pairKey(int a, int b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// To 1/64 px: finer than any screen shows, and written out exactly and quickly.
double snapped(double value) { return std::round(value * 64) / 64; }

// Where the line from a box's centre towards `toward` leaves the box.
Point boxExit(Point centre, double width, double height, Point toward) {
  const double dx = toward.x - centre.x, dy = toward.y - centre.y;
  if (dx == 0 && dy == 0) return centre;
  const double halfWidth = width / 2, halfHeight = height / 2;
  // Compares the line's slope with the box's diagonal by cross-multiplying, with no division. For
  // a 100 by 40 box and an offset of (30, 40), 40 * 50 exceeds 30 * 20, so the line leaves through
  // the bottom, at (15, 20) from the centre.
  if (std::fabs(dy) * halfWidth > std::fabs(dx) * halfHeight) {
    const double sy = dy < 0 ? -halfHeight : halfHeight;
    return {snapped(centre.x + sy * dx / dy), centre.y + sy};
  }
  const double sx = dx < 0 ? -halfWidth : halfWidth;
  return {centre.x + sx, snapped(centre.y + sx * dy / dx)};
}

// The layout runs its ranks downwards; this turns a point to the requested direction.
Point turned(Point p, Direction direction) {
  // Only points are turned, never boxes, which is why the layout swaps width and height itself for
  // sideways directions. Negated coordinates are brought back by the final shift into the margins.
  switch (direction) {
    case Direction::TopBottom: return p;
    case Direction::BottomTop: return {p.x, -p.y};
    case Direction::LeftRight: return {p.y, p.x};
    case Direction::RightLeft: return {-p.y, p.x};
  }
  return p;
}

[[noreturn]] void tooLarge(const std::string& what) {
  throw EngineError(errc::kTooLarge, "the graph is too large to lay out: " + what);
}

}  // namespace

LayeredDrawing layeredLayout(const LayeredGraph& graph, const LayeredOptions& options) {
  // Both limits are tested before any count is narrowed to int and before any work is done.
  if (graph.nodes.size() > kMaxLayoutNodes) {
    tooLarge(std::to_string(graph.nodes.size()) + " nodes (at most " + std::to_string(kMaxLayoutNodes) + ")");
  }
  if (graph.edges.size() > kMaxLayoutEdges) {
    tooLarge(std::to_string(graph.edges.size()) + " edges (at most " + std::to_string(kMaxLayoutEdges) + ")");
  }
  const int n = static_cast<int>(graph.nodes.size());
  const auto count = graph.nodes.size();
  const bool sideways = options.direction == Direction::LeftRight || options.direction == Direction::RightLeft;

  // Distinct source-target pairs; self loops stay out of the layered graph.
  std::vector<int> pairOf(graph.edges.size(), -1);
  std::vector<LayeredEdge> pairs;
  std::unordered_map<std::uint64_t, int> pairAt;
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const auto& e = graph.edges[i];
    // A self loop keeps -1 in pairOf, which the routing loop below takes as its sign to draw a
    // loop.
    if (e.source == e.target) continue;
    // On a repeat, emplace leaves the stored index alone, so edges a-b, b-a, a-b get pairs 0, 1,
    // 0.
    const auto [at, added] = pairAt.emplace(pairKey(e.source, e.target), static_cast<int>(pairs.size()));
    if (added) pairs.push_back(e);
    pairOf[i] = at->second;
  }

  // Acyclic, with a pair and its reversed opposite merged into one weightier edge.
  const auto reversed = cycleBreakingReversals(n, pairs);
  std::vector<RankEdge> rankEdges;
  std::vector<int> rankEdgeOf(pairs.size());
  std::unordered_map<std::uint64_t, int> rankEdgeAt;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const int tail = reversed[i] ? pairs[i].target : pairs[i].source;
    const int head = reversed[i] ? pairs[i].source : pairs[i].target;
    // When one of two opposite pairs was reversed, both now have the same key and become one edge
    // of weight 2. Repeated edges were dropped earlier and add no weight.
    const auto [at, added] = rankEdgeAt.emplace(pairKey(tail, head), static_cast<int>(rankEdges.size()));
    if (added) {
      rankEdges.push_back({tail, head, 1, 1});
    } else {
      ++rankEdges[at->second].weight;
    }
    rankEdgeOf[i] = at->second;
  }
  const std::vector<int> ranks = rankByNetworkSimplex(n, rankEdges);

  // The proper graph: a bend node on every rank an edge passes.
  std::size_t bends = 0;
  // Relies on every head ranking below its tail: an edge from rank 0 to rank 3 needs two bends, on
  // ranks 1 and 2. The sum is checked before any bend is allocated.
  for (const auto& e : rankEdges) bends += static_cast<std::size_t>(ranks[e.head] - ranks[e.tail] - 1);
  if (bends > kMaxLayoutBends) {
    tooLarge("its edges would pass " + std::to_string(bends) + " ranks (at most " + std::to_string(kMaxLayoutBends) + ")");
  }
  ProperGraph proper;
  // Real nodes keep their indices 0 to n-1 and bends follow from n, so one index serves both
  // kinds.
  proper.size = n + static_cast<int>(bends);
  proper.rank.assign(ranks.begin(), ranks.end());
  proper.rank.resize(static_cast<std::size_t>(proper.size));
  proper.rankCount = n == 0 ? 0 : *std::max_element(ranks.begin(), ranks.end()) + 1;
  std::vector<ProperGraph::Segment> segments;
  segments.reserve(rankEdges.size() + bends);
  std::vector<int> firstBend(rankEdges.size());
  int next = n;
  for (std::size_t m = 0; m < rankEdges.size(); ++m) {
    const auto& e = rankEdges[m];
    const int weight = static_cast<int>(std::min<std::int64_t>(e.weight, std::numeric_limits<int>::max()));
    // An edge's bends are numbered consecutively from tail to head, so this first index and the
    // rank span are enough to find them again for the route.
    firstBend[m] = next;
    int previous = e.tail;
    for (int r = ranks[e.tail] + 1; r < ranks[e.head]; ++r) {
      proper.rank[next] = r;
      segments.push_back({previous, next, weight});
      previous = next++;
    }
    segments.push_back({previous, e.head, weight});
  }
  proper.connect(segments);

  const Layers layers = orderRanks(proper);

  // Coordinates in the layout's own frame: ranks downwards, each rank along x.
  std::vector<double> along(static_cast<std::size_t>(proper.size), 0);
  std::vector<char> bend(static_cast<std::size_t>(proper.size), 1);
  for (std::size_t v = 0; v < count; ++v) {
    // A box's extent along its rank is its height when ranks end up as columns. Bends keep extent
    // 0.
    along[v] = sideways ? graph.nodes[v].height : graph.nodes[v].width;
    bend[v] = 0;
  }
  const auto xs = placeInRanks(proper, layers, along, bend, {options.nodeSeparation, options.edgeSeparation});
  std::vector<double> rankY(static_cast<std::size_t>(proper.rankCount), 0);
  {
    std::vector<double> depth(rankY.size(), 0);
    for (std::size_t v = 0; v < count; ++v) {
      // The deepest box sets its rank's depth; a rank holding only bends has depth 0.
      depth[ranks[v]] = std::max(depth[ranks[v]], sideways ? graph.nodes[v].width : graph.nodes[v].height);
    }
    double top = 0;
    for (std::size_t r = 0; r < rankY.size(); ++r) {
      // Nodes are centred in their rank: depths 40 and 60 with a separation of 50 give centres at
      // 20 and 120.
      rankY[r] = top + depth[r] / 2;
      top += depth[r] + options.rankSeparation;
    }
  }
  auto at = [&](int v) { return turned({xs[v], rankY[proper.rank[v]]}, options.direction); };

  LayeredDrawing drawing;
  drawing.ranks = ranks;
  drawing.centres.resize(count);
  for (int v = 0; v < n; ++v) drawing.centres[v] = at(v);

  // Routes: the bends in order, ended where the line leaves each end's box.
  drawing.routes.resize(graph.edges.size());
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const auto& e = graph.edges[i];
    auto& route = drawing.routes[i];
    if (pairOf[i] < 0) {
      // A loop beside the node, on the side away from the ranks' flow.
      const double half = along[e.source] / 2, quarter = (sideways ? graph.nodes[e.source].width
                                                                    : graph.nodes[e.source].height) / 4;
      const double x = xs[e.source], y = rankY[ranks[e.source]], reach = 20;
      // Four points span the middle half of the box's side. After turning, the loop lies to the
      // right of the box, or below it in sideways layouts.
      for (const Point p : {Point{x + half, y - quarter}, Point{x + half + reach, y - quarter},
                            Point{x + half + reach, y + quarter}, Point{x + half, y + quarter}}) {
        route.push_back(turned(p, options.direction));
      }
      continue;
    }
    const int m = rankEdgeOf[pairOf[i]];
    const auto& chain = rankEdges[m];
    const int span = ranks[chain.head] - ranks[chain.tail] - 1;
    route.reserve(static_cast<std::size_t>(span) + 2);
    // Holds the place of the first end, which can be computed only once the bend next to it is
    // known.
    route.push_back({});
    for (int b = 0; b < span; ++b) route.push_back(at(firstBend[m] + b));
    route.push_back({});
    const Point tail = drawing.centres[chain.tail], head = drawing.centres[chain.head];
    const auto& tailBox = graph.nodes[chain.tail];
    const auto& headBox = graph.nodes[chain.head];
    // With no bends, each end aims at the other box's centre. Points are already turned here, so
    // width and height are used unswapped.
    route.front() = boxExit(tail, tailBox.width, tailBox.height, span > 0 ? route[1] : head);
    route.back() = boxExit(head, headBox.width, headBox.height, span > 0 ? route[route.size() - 2] : tail);
    // The chain runs down the ranks; an edge reversed to break a cycle needs its points from
    // source to target again.
    if (e.source != chain.tail) std::reverse(route.begin(), route.end());
  }

  // Inside the margins.
  if (count == 0) return drawing;
  // Inverted infinities let the first box set all four bounds; an empty graph has already
  // returned.
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (std::size_t v = 0; v < count; ++v) {
    const Point c = drawing.centres[v];
    minX = std::min(minX, c.x - graph.nodes[v].width / 2);
    maxX = std::max(maxX, c.x + graph.nodes[v].width / 2);
    minY = std::min(minY, c.y - graph.nodes[v].height / 2);
    maxY = std::max(maxY, c.y + graph.nodes[v].height / 2);
  }
  // Bends and self loops can reach beyond every box, so routes count towards the extent too.
  for (const auto& route : drawing.routes) {
    for (const Point p : route) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  // With minX at -30 and a margin of 20, everything moves right by 50 and the leftmost point lands
  // on 20.
  const double dx = options.marginX - minX, dy = options.marginY - minY;
  for (auto& c : drawing.centres) c = {c.x + dx, c.y + dy};
  for (auto& route : drawing.routes) {
    for (auto& p : route) p = {p.x + dx, p.y + dy};
  }
  drawing.width = maxX - minX + 2 * options.marginX;
  drawing.height = maxY - minY + 2 * options.marginY;
  return drawing;
}

}  // namespace pelorant::layout
