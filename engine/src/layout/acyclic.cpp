#include "layout/acyclic.hpp"

namespace pelorant::layout {

std::vector<char> cycleBreakingReversals(int nodeCount, std::span<const LayeredEdge> edges) {
  const auto n = static_cast<std::size_t>(nodeCount);
  // Outgoing edges of each node, in their given order.
  std::vector<int> start(n + 1, 0), out(edges.size());
  for (const auto& e : edges) ++start[e.source + 1];
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  std::vector<int> next(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < edges.size(); ++i) out[next[edges[i].source]++] = static_cast<int>(i);

  enum : char { kNew, kOnPath, kDone };
  std::vector<char> state(n, kNew);
  std::vector<char> reversed(edges.size(), 0);
  // The search path as (node, next outgoing edge to follow); no recursion, so long
  // chains cannot exhaust the stack.
  std::vector<std::pair<int, int>> path;
  for (int root = 0; root < nodeCount; ++root) {
    if (state[root] != kNew) continue;
    state[root] = kOnPath;
    path.emplace_back(root, start[root]);
    while (!path.empty()) {
      auto& [v, at] = path.back();
      if (at == start[v + 1]) {
        state[v] = kDone;
        path.pop_back();
        continue;
      }
      const int e = out[at++];
      const int w = edges[e].target;
      if (w == v) continue;
      if (state[w] == kOnPath) {
        reversed[e] = 1;
      } else if (state[w] == kNew) {
        state[w] = kOnPath;
        path.emplace_back(w, start[w]);
      }
    }
  }
  return reversed;
}

}  // namespace pelorant::layout
