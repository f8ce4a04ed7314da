/*
 * Supplies the building blocks of the layered layout: direction names, flat neighbour lists,
 * places within ranks and connected parts. Node numbers index the arrays directly, so they must
 * lie from 0 to below the given size.
 */
#include "layout/graph.hpp"

#include <algorithm>

namespace pelorant::layout {

std::optional<Direction> parseDirection(std::string_view name) {
  if (name == "TB") return Direction::TopBottom;
  if (name == "BT") return Direction::BottomTop;
  if (name == "LR") return Direction::LeftRight;
  if (name == "RL") return Direction::RightLeft;
  return std::nullopt;
}

void ProperGraph::connect(std::span<const Segment> segments) {
  upStart.assign(static_cast<std::size_t>(size) + 1, 0);
  downStart.assign(static_cast<std::size_t>(size) + 1, 0);
  // Counts go one slot to the right so that the running sums turn them into starts: counts 0, 2, 1
  // are stored as 0, 0, 2, 1 and become 0, 0, 2, 3, giving node 1 the slots 0 and 1.
  for (const Segment& s : segments) {
    ++upStart[s.lower + 1];
    ++downStart[s.upper + 1];
  }
  for (int v = 0; v < size; ++v) {
    upStart[v + 1] += upStart[v];
    downStart[v + 1] += downStart[v];
  }
  up.resize(segments.size());
  upWeight.resize(segments.size());
  down.resize(segments.size());
  downWeight.resize(segments.size());
  std::vector<int> upNext(upStart.begin(), upStart.end() - 1);
  std::vector<int> downNext(downStart.begin(), downStart.end() - 1);
  for (const Segment& s : segments) {
    const int u = upNext[s.lower]++;
    up[u] = s.upper;
    upWeight[u] = s.weight;
    const int d = downNext[s.upper]++;
    down[d] = s.lower;
    downWeight[d] = s.weight;
  }
}

std::vector<int> placesIn(const Layers& layers, int size) {
  std::vector<int> place(static_cast<std::size_t>(size), 0);
  for (const auto& layer : layers) {
    for (std::size_t i = 0; i < layer.size(); ++i) place[layer[i]] = static_cast<int>(i);
  }
  return place;
}

ConnectedParts::ConnectedParts(int size) : parent_(static_cast<std::size_t>(size)) {
  for (int v = 0; v < size; ++v) parent_[v] = v;
}

void ConnectedParts::join(int a, int b) {
  a = partOf(a);
  b = partOf(b);
  // The smaller root becomes the parent, which keeps each part named by its smallest node.
  if (a != b) parent_[std::max(a, b)] = std::min(a, b);
}

int ConnectedParts::partOf(int v) {
  while (parent_[v] != v) {
    // Shortens the path while walking it, so later lookups take fewer steps.
    parent_[v] = parent_[parent_[v]];
    v = parent_[v];
  }
  return v;
}

}  // namespace pelorant::layout
