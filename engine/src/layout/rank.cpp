#include "layout/rank.hpp"

#include "layout/graph.hpp"

#include "support/errors.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>

namespace pelorant::layout {

namespace {

using Cost = std::int64_t;

// Network simplex over one connected graph.
//
// The spanning tree is rooted at node 0. For every other node v, `parent_[v]` and
// `parentEdge_[v]` name the tree edge above it and `netOut_[v]` is the weight leaving v's
// subtree minus the weight entering it. The cut value of the tree edge above v, whose
// removal leaves v's subtree on one side, is that number, negated when the edge points down
// into the subtree.
class NetworkSimplex {
 public:
  NetworkSimplex(int nodeCount, std::vector<RankEdge> edges) : n_(nodeCount), edges_(std::move(edges)) {
    const auto n = static_cast<std::size_t>(n_);
    incidentStart_.assign(n + 1, 0);
    for (const auto& e : edges_) {
      ++incidentStart_[e.tail + 1];
      ++incidentStart_[e.head + 1];
    }
    for (std::size_t v = 0; v < n; ++v) incidentStart_[v + 1] += incidentStart_[v];
    incident_.resize(edges_.size() * 2);
    std::vector<int> next(incidentStart_.begin(), incidentStart_.end() - 1);
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      incident_[next[edges_[i].tail]++] = static_cast<int>(i);
      incident_[next[edges_[i].head]++] = static_cast<int>(i);
    }
    rank_.assign(n, 0);
    inTree_.assign(edges_.size(), 0);
    treeEdges_.assign(n, {});
    parent_.assign(n, -1);
    parentEdge_.assign(n, -1);
    netOut_.assign(n, 0);
    size_.assign(n, 1);
    negativeAt_.assign(n, -1);
    seen_.assign(n, 0);
  }

  std::vector<Cost> solve() {
    longestPathRanks();
    tightTree();
    rootTree();
    // A pivot never raises the cost and lowers it unless the entering edge is already
    // tight; the bound only stops a run of such degenerate pivots from going round forever.
    const std::size_t limit = 100 * (edges_.size() + static_cast<std::size_t>(n_)) + 1000;
    for (std::size_t round = 0; !negative_.empty() && round < limit; ++round) exchange(leavingNode());
    return rank_;
  }

 private:
  Cost slack(int e) const {
    const auto& edge = edges_[e];
    return rank_[edge.head] - rank_[edge.tail] - edge.minLength;
  }
  Cost cutAbove(int v) const { return edges_[parentEdge_[v]].tail == v ? netOut_[v] : -netOut_[v]; }
  std::span<const int> incident(int v) const {
    return {incident_.data() + incidentStart_[v], static_cast<std::size_t>(incidentStart_[v + 1] - incidentStart_[v])};
  }
  int otherEnd(int e, int v) const { return edges_[e].tail == v ? edges_[e].head : edges_[e].tail; }

  // Feasible ranks: each node one minimum length below the lowest of its predecessors.
  void longestPathRanks() {
    std::vector<int> waiting(static_cast<std::size_t>(n_), 0);
    for (const auto& e : edges_) ++waiting[e.head];
    std::vector<int> ready;
    for (int v = 0; v < n_; ++v) {
      if (waiting[v] == 0) ready.push_back(v);
    }
    std::size_t done = 0;
    while (done < ready.size()) {
      const int v = ready[done++];
      for (const int e : incident(v)) {
        if (edges_[e].tail != v) continue;
        const int w = edges_[e].head;
        rank_[w] = std::max(rank_[w], rank_[v] + edges_[e].minLength);
        if (--waiting[w] == 0) ready.push_back(w);
      }
    }
    if (done != static_cast<std::size_t>(n_)) throw EngineError(errc::kInternal, "ranking was given a cycle");
  }

  // Grows a spanning tree of tight edges from node 0. When no tight edge leaves the tree,
  // the edge with the least slack between the tree and the rest is made tight by moving
  // the whole tree. The tree is moved by keeping its offset apart (`shift`): a tree node's
  // rank is its stored rank plus the offset, so each edge's slack is its key in one of two
  // heaps (edges out of the tree, edges into it) plus or minus the offset.
  void tightTree() {
    using Entry = std::pair<Cost, int>;
    using Heap = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;
    Heap outward, inward;
    std::vector<char> member(static_cast<std::size_t>(n_), 0);
    Cost shift = 0;
    auto join = [&](int v) {
      member[v] = 1;
      rank_[v] -= shift;
      for (const int e : incident(v)) {
        const int w = otherEnd(e, v);
        if (member[w]) continue;
        if (edges_[e].tail == v) {
          outward.emplace(rank_[w] - rank_[v] - edges_[e].minLength, e);
        } else {
          inward.emplace(rank_[v] - rank_[w] - edges_[e].minLength, e);
        }
      }
    };
    join(0);
    for (int count = 1; count < n_; ++count) {
      while (!outward.empty() && member[edges_[outward.top().second].head]) outward.pop();
      while (!inward.empty() && member[edges_[inward.top().second].tail]) inward.pop();
      const bool out = inward.empty() || (!outward.empty() && outward.top().first - shift <= inward.top().first + shift);
      int e;
      int joining;
      // Move the tree by the chosen edge's slack, towards the node it joins.
      if (out) {
        e = outward.top().second;
        shift = outward.top().first;
        outward.pop();
        joining = edges_[e].head;
      } else {
        e = inward.top().second;
        shift = -inward.top().first;
        inward.pop();
        joining = edges_[e].tail;
      }
      inTree_[e] = 1;
      treeEdges_[edges_[e].tail].push_back(e);
      treeEdges_[edges_[e].head].push_back(e);
      join(joining);
    }
    for (auto& r : rank_) r += shift;
  }

  // Parents, subtree sizes and net outgoing weights of the tree rooted at node 0.
  void rootTree() {
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      netOut_[edges_[i].tail] += edges_[i].weight;
      netOut_[edges_[i].head] -= edges_[i].weight;
    }
    std::vector<int> order{0};
    order.reserve(static_cast<std::size_t>(n_));
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int v = order[i];
      for (const int e : treeEdges_[v]) {
        if (e == parentEdge_[v]) continue;
        const int w = otherEnd(e, v);
        parent_[w] = v;
        parentEdge_[w] = e;
        order.push_back(w);
      }
    }
    for (std::size_t i = order.size(); i-- > 1;) {
      const int v = order[i];
      netOut_[parent_[v]] += netOut_[v];
      size_[parent_[v]] += size_[v];
    }
    for (int v = 1; v < n_; ++v) refresh(v);
  }

  // Keeps the list of nodes whose tree edge above has a negative cut value up to date.
  void refresh(int v) {
    const bool negative = parent_[v] >= 0 && cutAbove(v) < 0;
    if (negative && negativeAt_[v] < 0) {
      negativeAt_[v] = static_cast<int>(negative_.size());
      negative_.push_back(v);
    } else if (!negative && negativeAt_[v] >= 0) {
      const int last = negative_.back();
      negative_[negativeAt_[v]] = last;
      negativeAt_[last] = negativeAt_[v];
      negative_.pop_back();
      negativeAt_[v] = -1;
    }
  }

  // The most negative of a few candidates, taken round the list so that every negative
  // edge gets its turn.
  int leavingNode() {
    constexpr std::size_t kCandidates = 30;
    const std::size_t count = std::min(kCandidates, negative_.size());
    int best = -1;
    Cost bestCut = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const int v = negative_[(cursor_ + k) % negative_.size()];
      const Cost cut = cutAbove(v);
      if (best < 0 || cut < bestCut) {
        best = v;
        bestCut = cut;
      }
    }
    cursor_ = (cursor_ + count) % negative_.size();
    return best;
  }

  // Collects one side of the tree split at the edge above `below`: its subtree when
  // `subtree`, else everything else. Marks the side in `seen_` with the current stamp.
  void collectSide(int below, bool subtree) {
    side_.clear();
    ++stamp_;
    const int start = subtree ? below : 0;
    const int cut = parentEdge_[below];
    side_.push_back(start);
    seen_[start] = stamp_;
    for (std::size_t i = 0; i < side_.size(); ++i) {
      const int v = side_[i];
      for (const int e : treeEdges_[v]) {
        if (e == cut) continue;
        const int w = otherEnd(e, v);
        if (seen_[w] == stamp_) continue;
        seen_[w] = stamp_;
        side_.push_back(w);
      }
    }
  }

  // Replaces the tree edge above `child` (negative cut value) by the non-tree edge of least
  // slack that crosses the cut the other way.
  void exchange(int child) {
    const int leaving = parentEdge_[child];
    const int above = parent_[child];
    // The subtree is the tail side of the cut when the leaving edge points out of it.
    const bool subtreeIsTail = edges_[leaving].tail == child;
    const Cost subtreeNet = netOut_[child];
    const int subtreeSize = size_[child];
    const bool walkSubtree = 2 * subtreeSize <= n_;
    collectSide(child, walkSubtree);

    // The entering edge runs from the head side to the tail side.
    int entering = -1;
    Cost least = std::numeric_limits<Cost>::max();
    for (const int v : side_) {
      for (const int e : incident(v)) {
        if (inTree_[e] || seen_[otherEnd(e, v)] == stamp_) continue;
        const bool tailInSubtree = (edges_[e].tail == v) == walkSubtree;
        if (tailInSubtree == subtreeIsTail) continue;
        const Cost s = slack(e);
        if (s < least) {
          least = s;
          entering = e;
          if (s == 0) break;
        }
      }
      if (least == 0) break;
    }
    if (entering < 0) throw EngineError(errc::kInternal, "ranking found no entering edge");

    // Move the collected side so that the entering edge becomes tight.
    const auto& in = edges_[entering];
    if (least != 0) {
      const Cost delta = seen_[in.head] == stamp_ ? -least : least;
      for (const int v : side_) rank_[v] += delta;
    }

    // `inner` is the entering edge's end in the subtree, `outer` its end outside.
    const bool tailCollected = seen_[in.tail] == stamp_;
    const int inner = tailCollected == walkSubtree ? in.tail : in.head;
    const int outer = inner == in.tail ? in.head : in.tail;

    // Outside the subtree: the nodes from `above` up to the first common ancestor with
    // `outer` lose the subtree, those from `outer` up to it gain it.
    touched_.clear();
    const int common = commonAncestor(above, outer);
    for (int v = above; v != common; v = parent_[v]) {
      netOut_[v] -= subtreeNet;
      size_[v] -= subtreeSize;
      touched_.push_back(v);
    }
    for (int v = outer; v != common; v = parent_[v]) {
      netOut_[v] += subtreeNet;
      size_[v] += subtreeSize;
      touched_.push_back(v);
    }

    // Inside: hang the subtree from `inner`, turning the path from `inner` up to `child`.
    path_.clear();
    for (int v = inner; v != child; v = parent_[v]) path_.push_back({v, parentEdge_[v], netOut_[v], size_[v]});
    path_.push_back({child, leaving, subtreeNet, subtreeSize});
    for (std::size_t i = 1; i < path_.size(); ++i) {
      const int v = path_[i].node;
      parent_[v] = path_[i - 1].node;
      parentEdge_[v] = path_[i - 1].edge;
      netOut_[v] = subtreeNet - path_[i - 1].net;
      size_[v] = subtreeSize - path_[i - 1].size;
    }
    parent_[inner] = outer;
    parentEdge_[inner] = entering;
    netOut_[inner] = subtreeNet;
    size_[inner] = subtreeSize;

    inTree_[leaving] = 0;
    inTree_[entering] = 1;
    dropTreeEdge(child, leaving);
    dropTreeEdge(above, leaving);
    treeEdges_[in.tail].push_back(entering);
    treeEdges_[in.head].push_back(entering);

    for (const auto& step : path_) refresh(step.node);
    for (const int v : touched_) refresh(v);
  }

  // Climbs from both nodes in turn until one reaches a node the other has passed, so the
  // cost is the distance to the common ancestor, not the depth of the tree.
  int commonAncestor(int a, int b) {
    const unsigned fromA = ++stamp_, fromB = ++stamp_;
    seen_[a] = fromA;
    if (seen_[b] == fromA) return b;
    seen_[b] = fromB;
    while (true) {
      if (parent_[a] >= 0) {
        a = parent_[a];
        if (seen_[a] == fromB) return a;
        seen_[a] = fromA;
      }
      if (parent_[b] >= 0) {
        b = parent_[b];
        if (seen_[b] == fromA) return b;
        seen_[b] = fromB;
      }
    }
  }

  void dropTreeEdge(int v, int e) {
    auto& list = treeEdges_[v];
    const auto at = std::find(list.begin(), list.end(), e);
    *at = list.back();
    list.pop_back();
  }

  struct PathStep {
    int node;
    int edge;
    Cost net;
    int size;
  };

  int n_;
  std::vector<RankEdge> edges_;
  std::vector<int> incidentStart_, incident_;
  std::vector<Cost> rank_;
  std::vector<char> inTree_;
  std::vector<std::vector<int>> treeEdges_;
  std::vector<int> parent_, parentEdge_;
  std::vector<Cost> netOut_;
  std::vector<int> size_;
  std::vector<int> negative_, negativeAt_;
  std::size_t cursor_ = 0;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
  std::vector<int> side_, touched_;
  std::vector<PathStep> path_;
};

}  // namespace

std::vector<int> rankByNetworkSimplex(int nodeCount, std::span<const RankEdge> edges) {
  const auto n = static_cast<std::size_t>(nodeCount);
  // Connected parts, each ranked on its own.
  ConnectedParts parts(nodeCount);
  for (const auto& e : edges) parts.join(e.tail, e.head);
  std::vector<int> part(n), local(n), partSize;
  for (int v = 0; v < nodeCount; ++v) {
    const int r = parts.partOf(v);
    if (r == v) {
      part[v] = static_cast<int>(partSize.size());
      partSize.push_back(0);
    } else {
      part[v] = part[r];
    }
    local[v] = partSize[part[v]]++;
  }
  std::vector<std::vector<RankEdge>> partEdges(partSize.size());
  for (const auto& e : edges) {
    partEdges[part[e.tail]].push_back({local[e.tail], local[e.head], e.weight, e.minLength});
  }
  std::vector<std::vector<int>> members(partSize.size());
  for (int v = 0; v < nodeCount; ++v) members[part[v]].push_back(v);

  std::vector<int> ranks(n, 0);
  for (std::size_t p = 0; p < partSize.size(); ++p) {
    if (partSize[p] == 1) continue;
    NetworkSimplex simplex(partSize[p], std::move(partEdges[p]));
    const auto partRanks = simplex.solve();
    const Cost lowest = *std::min_element(partRanks.begin(), partRanks.end());
    for (std::size_t i = 0; i < members[p].size(); ++i) ranks[members[p][i]] = static_cast<int>(partRanks[i] - lowest);
  }
  return ranks;
}

std::int64_t rankingCost(std::span<const int> ranks, std::span<const RankEdge> edges) {
  std::int64_t cost = 0;
  for (const auto& e : edges) cost += e.weight * (ranks[e.head] - ranks[e.tail]);
  return cost;
}

}  // namespace pelorant::layout
