/*
 * Turns the order of nodes within ranks into a coordinate for each node along its rank.
 * placeInRanks first marks the segments that may not be aligned along, then runs alignment four
 * times over the same places and marks, once per combination of direction. Each run joins nodes
 * into blocks, which share one coordinate, and solves the separations between blocks as longest
 * paths in an acyclic graph. The four results are then shifted onto a common end and merged node
 * by node.
 */
#include "layout/position.hpp"

#include "support/errors.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace pelorant::layout {

namespace {

// Segments that cross a segment between two bends, marked on both of their ends' lists
// (by index into ProperGraph::up and ProperGraph::down). Long edges are kept straight by
// never aligning along such a segment.
struct Crossed {
  std::vector<char> up;
  std::vector<char> down;
};

// Scans each rank once from the left, split into stretches by the segments between two bends. Once
// such a segment is found, the nodes since the last one must have their upper neighbours between
// the two segments' upper places. With a segment from place 2 up to place 1, a node at place 0
// with a neighbour at place 3 has that segment marked.
Crossed markCrossedSegments(const ProperGraph& g, const Layers& layers, const std::vector<int>& place,
                            std::span<const char> bend) {
  Crossed crossed{std::vector<char>(g.up.size(), 0), std::vector<char>(g.down.size(), 0)};
  for (std::size_t r = 1; r < layers.size(); ++r) {
    const auto& layer = layers[r];
    int from = 0;  // the range of upper places the segments scanned so far may reach
    std::size_t scanned = 0;
    for (std::size_t i = 0; i < layer.size(); ++i) {
      const int v = layer[i];
      int innerUpper = -1;
      if (bend[v]) {
        for (const int u : g.ups(v)) {
          if (bend[u]) {
            innerUpper = u;
            break;
          }
        }
      }
      // The last node always gets through, so nodes after the final bend segment are checked too,
      // with no limit on the right.
      if (innerUpper < 0 && i + 1 != layer.size()) continue;
      const int to = innerUpper >= 0 ? place[innerUpper] : static_cast<int>(layers[r - 1].size());
      for (; scanned <= i; ++scanned) {
        const int x = layer[scanned];
        for (int j = g.upStart[x]; j < g.upStart[x + 1]; ++j) {
          const int u = g.up[j];
          // A segment between two bends is never marked, even where two of them cross each other.
          if ((place[u] < from || place[u] > to) && !(bend[u] && bend[x])) {
            crossed.up[j] = 1;
            for (int k = g.downStart[u]; k < g.downStart[u + 1]; ++k) {
              if (g.down[k] == x) crossed.down[k] = 1;
            }
          }
        }
      }
      from = to;
    }
  }
  return crossed;
}

struct Gap {
  int left;
  int right;
  double separation;
  bool operator<(const Gap& other) const {
    return left != other.left ? left < other.left : right < other.right;
  }
};

// One of the four alignments: upper or lower medians, ranks read from the left or from
// the right. Answers every node's centre; right-hand alignments are mirrored back.
std::vector<double> alignment(const ProperGraph& g, const Layers& layers, const std::vector<int>& place,
                              std::span<const double> widths, std::span<const char> bend, const Crossed& crossed,
                              Spacing spacing, bool fromBelow, bool fromRight) {
  const auto n = static_cast<std::size_t>(g.size);
  // Mirrors places when reading from the right: in a rank of five, place 1 becomes 3. The
  // alignment code can then treat both directions as left to right.
  auto pos = [&](int v) { return fromRight ? static_cast<int>(layers[g.rank[v]].size()) - 1 - place[v] : place[v]; };

  // Vertical alignment into blocks, each named by its first node.
  std::vector<int> root(n);
  std::iota(root.begin(), root.end(), 0);
  std::vector<char> aligned(n, 0);
  std::vector<std::pair<int, int>> medians;  // (position, segment index)
  for (int k = 0; k < g.rankCount; ++k) {
    const auto& layer = layers[fromBelow ? g.rankCount - 1 - k : k];
    int reached = -1;
    for (std::size_t t = 0; t < layer.size(); ++t) {
      const int v = layer[fromRight ? layer.size() - 1 - t : t];
      const int first = fromBelow ? g.downStart[v] : g.upStart[v];
      const int last = fromBelow ? g.downStart[v + 1] : g.upStart[v + 1];
      if (first == last) continue;
      medians.clear();
      for (int j = first; j < last; ++j) medians.emplace_back(pos(fromBelow ? g.down[j] : g.up[j]), j);
      std::sort(medians.begin(), medians.end());
      const std::size_t d = medians.size();
      // An odd count gives one median, an even count two: d = 3 tries index 1, d = 4 tries 1 and
      // then 2. The second is used only if the first was refused.
      for (std::size_t m = (d - 1) / 2; m <= d / 2; ++m) {
        const auto [p, j] = medians[m];
        const bool blocked = fromBelow ? crossed.down[j] : crossed.up[j];
        // Demanding a position strictly beyond `reached` keeps alignments in one rank from
        // crossing and gives each neighbour at most one partner, so a block has at most one node
        // per rank.
        if (!aligned[v] && reached < p && !blocked) {
          const int w = fromBelow ? g.down[j] : g.up[j];
          root[v] = root[w];
          aligned[v] = 1;
          reached = p;
        }
      }
    }
  }

  // Horizontal compaction: blocks ordered by their neighbours in each rank, packed from
  // the left, then each pulled right as far as the block after it allows.
  auto separation = [&](int u, int v) {
    const double gapU = bend[u] ? spacing.edgeSeparation : spacing.nodeSeparation;
    const double gapV = bend[v] ? spacing.edgeSeparation : spacing.nodeSeparation;
    // Each side adds half its own gap, so a node beside a bend gets the mean of the two
    // separations. Widths 40 and 20 with a gap of 30 for both give 20 + 15 + 15 + 10 = 60.
    return widths[u] / 2 + gapU / 2 + gapV / 2 + widths[v] / 2;
  };
  std::vector<Gap> gaps;
  for (const auto& layer : layers) {
    for (std::size_t t = 1; t < layer.size(); ++t) {
      const int u = layer[fromRight ? layer.size() - t : t - 1];
      const int v = layer[fromRight ? layer.size() - 1 - t : t];
      gaps.push_back({root[u], root[v], separation(u, v)});
    }
  }
  // Blocks may be neighbours in several ranks. Sorting brings equal pairs together, and the merge
  // keeps the largest separation, which satisfies them all.
  std::sort(gaps.begin(), gaps.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (kept > 0 && gaps[kept - 1].left == gaps[i].left && gaps[kept - 1].right == gaps[i].right) {
      gaps[kept - 1].separation = std::max(gaps[kept - 1].separation, gaps[i].separation);
    } else {
      gaps[kept++] = gaps[i];
    }
  }
  gaps.resize(kept);
  // Gaps are sorted by their left block: each block's gaps to the right are one range.
  std::vector<int> gapStart(n + 1, 0);
  std::vector<int> waiting(n, 0);
  for (const Gap& gap : gaps) {
    ++gapStart[gap.left + 1];
    ++waiting[gap.right];
  }
  for (std::size_t v = 0; v < n; ++v) gapStart[v + 1] += gapStart[v];

  std::vector<int> order;
  order.reserve(n);
  for (int v = 0; v < g.size; ++v) {
    if (root[v] == v && waiting[v] == 0) order.push_back(v);
  }
  // A block enters `order` only after every block to its left, so its x is final before it pushes
  // others.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int b = order[i];
    for (int k = gapStart[b]; k < gapStart[b + 1]; ++k) {
      if (--waiting[gaps[k].right] == 0) order.push_back(gaps[k].right);
    }
  }
  std::vector<double> x(n, 0);
  for (const int b : order) {
    for (int k = gapStart[b]; k < gapStart[b + 1]; ++k) {
      x[gaps[k].right] = std::max(x[gaps[k].right], x[b] + gaps[k].separation);
    }
  }
  // Going backwards means the blocks to the right are already settled. If A needs 10 and C needs
  // 50 before B, B lands at 50 and A moves from 0 to 40.
  for (std::size_t i = order.size(); i-- > 0;) {
    const int b = order[i];
    // Without a block to its right, `room` would stay infinite, so such a block keeps its place.
    if (gapStart[b] == gapStart[b + 1]) continue;
    double room = std::numeric_limits<double>::infinity();
    for (int k = gapStart[b]; k < gapStart[b + 1]; ++k) room = std::min(room, x[gaps[k].right] - gaps[k].separation);
    x[b] = std::max(x[b], room);
  }
  std::size_t blocks = 0;
  for (int v = 0; v < g.size; ++v) blocks += root[v] == v ? 1 : 0;
  // Blocks that each lie left of the other in different ranks form a cycle and never reach
  // `order`, so a shortfall reveals them.
  if (order.size() != blocks) throw EngineError(errc::kInternal, "coordinate assignment found crossing blocks");

  std::vector<double> centre(n);
  for (std::size_t v = 0; v < n; ++v) centre[v] = fromRight ? -x[root[v]] : x[root[v]];
  return centre;
}

}  // namespace

std::vector<double> placeInRanks(const ProperGraph& g, const Layers& layers, std::span<const double> widths,
                                 std::span<const char> bend, Spacing spacing) {
  if (g.size == 0) return {};
  const auto place = placesIn(layers, g.size);
  const Crossed crossed = markCrossedSegments(g, layers, place, bend);

  // Upper-left, upper-right, lower-left, lower-right.
  std::array<std::vector<double>, 4> xs;
  for (int k = 0; k < 4; ++k) {
    xs[k] = alignment(g, layers, place, widths, bend, crossed, spacing, k >= 2, k % 2 == 1);
  }

  // Move every alignment onto the narrowest: left ones by their left ends, right ones by
  // their right ends.
  auto extent = [&](const std::vector<double>& x) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t v = 0; v < x.size(); ++v) {
      lo = std::min(lo, x[v] - widths[v] / 2);
      hi = std::max(hi, x[v] + widths[v] / 2);
    }
    return hi - lo;
  };
  std::size_t narrowest = 0;
  double narrowestWidth = extent(xs[0]);
  for (std::size_t k = 1; k < 4; ++k) {
    const double w = extent(xs[k]);
    if (w < narrowestWidth) {
      narrowest = k;
      narrowestWidth = w;
    }
  }
  // The shift compares the outermost centres, whereas `extent` also counts half widths. If the
  // narrowest spans 0 to 100, a right-hand alignment spanning -130 to -10 moves by 110.
  const auto [targetLo, targetHi] = std::minmax_element(xs[narrowest].begin(), xs[narrowest].end());
  const double lo = *targetLo, hi = *targetHi;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k == narrowest) continue;
    const auto [ownLo, ownHi] = std::minmax_element(xs[k].begin(), xs[k].end());
    const double delta = k % 2 == 1 ? hi - *ownHi : lo - *ownLo;
    if (delta != 0) {
      for (double& value : xs[k]) value += delta;
    }
  }

  std::vector<double> centre(static_cast<std::size_t>(g.size));
  for (std::size_t v = 0; v < centre.size(); ++v) {
    std::array<double, 4> four{xs[0][v], xs[1][v], xs[2][v], xs[3][v]};
    std::sort(four.begin(), four.end());
    // Sorted values 10, 12, 20 and 50 give 16. Neighbours keep their separation: if it holds in
    // all four alignments, it also holds between their second values and between their third.
    centre[v] = (four[1] + four[2]) / 2;
  }
  return centre;
}

}  // namespace pelorant::layout
