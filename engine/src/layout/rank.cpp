#include "layout/rank.hpp"

#include "layout/graph.hpp"

#include "support/errors.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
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
// into the subtree. Children hang from their parent in a list linked through the nodes, so
// walking a side of the tree touches a few arrays of the graph's size and nothing else.
class NetworkSimplex {
 public:
  NetworkSimplex(int nodeCount, std::span<const RankEdge> edges, std::size_t budget)
      : n_(nodeCount), budget_(budget) {
    const auto n = static_cast<std::size_t>(n_);
    const std::size_t m = edges.size();
    tail_.resize(m);
    head_.resize(m);
    minLength_.resize(m);
    weight_.resize(m);
    incidentStart_.assign(n + 1, 0);
    for (std::size_t i = 0; i < m; ++i) {
      tail_[i] = edges[i].tail;
      head_[i] = edges[i].head;
      minLength_[i] = edges[i].minLength;
      weight_[i] = edges[i].weight;
      ++incidentStart_[tail_[i] + 1];
      ++incidentStart_[head_[i] + 1];
    }
    for (std::size_t v = 0; v < n; ++v) incidentStart_[v + 1] += incidentStart_[v];
    incident_.resize(m * 2);
    std::vector<int> next(incidentStart_.begin(), incidentStart_.end() - 1);
    for (std::size_t i = 0; i < m; ++i) {
      incident_[next[tail_[i]]++] = static_cast<int>(i);
      incident_[next[head_[i]]++] = static_cast<int>(i);
    }
    rank_.assign(n, 0);
    inTree_.assign(m, 0);
    parent_.assign(n, -1);
    parentEdge_.assign(n, -1);
    firstChild_.assign(n, -1);
    nextSibling_.assign(n, -1);
    previousSibling_.assign(n, -1);
    netOut_.assign(n, 0);
    size_.assign(n, 1);
    negativeAt_.assign(n, -1);
    seen_.assign(n, 0);
  }

  std::vector<Cost> solve() {
    longestPathRanks();
    const std::vector<Cost> longest = rank_;
    settleNodes();
    tightTree();
    // A pivot never raises the cost and lowers it unless the entering edge is already
    // tight. Runs of such degenerate pivots can be long (and could go round for ever), so
    // the budget ends the search, with the ranks as they stand: the best found so far.
    while (!negative_.empty() && work_ < budget_) exchange(leavingNode());
    // Making the tree tight may have raised the cost above the longest-path ranking's.
    return cost(rank_) <= cost(longest) ? rank_ : longest;
  }

  /// The steps taken (nodes and edges visited, tree paths climbed).
  std::size_t work() const { return work_; }

 private:
  Cost slack(int e) const { return rank_[head_[e]] - rank_[tail_[e]] - minLength_[e]; }
  Cost cutAbove(int v) const { return tail_[parentEdge_[v]] == v ? netOut_[v] : -netOut_[v]; }
  std::span<const int> incident(int v) const {
    return {incident_.data() + incidentStart_[v], static_cast<std::size_t>(incidentStart_[v + 1] - incidentStart_[v])};
  }
  int otherEnd(int e, int v) const { return tail_[e] == v ? head_[e] : tail_[e]; }

  Cost cost(std::span<const Cost> ranks) const {
    Cost total = 0;
    for (std::size_t e = 0; e < tail_.size(); ++e) total += weight_[e] * (ranks[head_[e]] - ranks[tail_[e]]);
    return total;
  }

  // Feasible ranks: each node one minimum length below the lowest of its predecessors.
  // Leaves the nodes in topological order in `topological_`.
  void longestPathRanks() {
    std::vector<int> waiting(static_cast<std::size_t>(n_), 0);
    for (const int head : head_) ++waiting[head];
    auto& ready = topological_;
    for (int v = 0; v < n_; ++v) {
      if (waiting[v] == 0) ready.push_back(v);
    }
    std::size_t done = 0;
    while (done < ready.size()) {
      const int v = ready[done++];
      for (const int e : incident(v)) {
        if (tail_[e] != v) continue;
        const int w = head_[e];
        rank_[w] = std::max(rank_[w], rank_[v] + minLength_[e]);
        if (--waiting[w] == 0) ready.push_back(w);
      }
    }
    if (done != static_cast<std::size_t>(n_)) throw EngineError(errc::kInternal, "ranking was given a cycle");
  }

  // Moves single nodes, while that lowers the cost, to the end of the range their edges
  // allow that their heavier side pulls them to: a node with more weight leaving it than
  // entering goes as far down as its successors let it (a source right above its nearest
  // successor), one with more weight entering as far up as its predecessors let it. The
  // ranks stay feasible, and the pivots are spared these many small moves.
  void settleNodes() {
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass) {
      bool moved = false;
      for (auto it = topological_.rbegin(); it != topological_.rend(); ++it) {
        const int v = *it;
        Cost pull = 0;  // weight out minus weight in
        Cost lowest = std::numeric_limits<Cost>::min(), highest = std::numeric_limits<Cost>::max();
        for (const int e : incident(v)) {
          if (tail_[e] == v) {
            pull += weight_[e];
            highest = std::min(highest, rank_[head_[e]] - minLength_[e]);
          } else {
            pull -= weight_[e];
            lowest = std::max(lowest, rank_[tail_[e]] + minLength_[e]);
          }
        }
        work_ += incident(v).size() + 1;
        const Cost to = pull > 0 ? highest : pull < 0 ? lowest : rank_[v];
        if (to != rank_[v]) {
          rank_[v] = to;
          moved = true;
        }
      }
      if (!moved) break;
    }
  }

  // Grows a spanning tree of tight edges from node 0. When no tight edge leaves the tree,
  // the edge with the least slack between the tree and the rest is made tight by moving
  // the whole tree. The tree is moved by keeping its offset apart (`shift`): a tree node's
  // rank is its stored rank plus the offset, so each edge's slack is its key in one of two
  // heaps (edges out of the tree, edges into it) plus or minus the offset. Then roots the
  // tree at node 0 and sets up the cut values.
  void tightTree() {
    using Entry = std::pair<Cost, int>;
    using Heap = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;
    Heap outward, inward;
    std::vector<char> member(static_cast<std::size_t>(n_), 0);
    std::vector<int> treeEdges;
    treeEdges.reserve(static_cast<std::size_t>(n_));
    Cost shift = 0;
    auto join = [&](int v) {
      member[v] = 1;
      rank_[v] -= shift;
      for (const int e : incident(v)) {
        const int w = otherEnd(e, v);
        if (member[w]) continue;
        if (tail_[e] == v) {
          outward.emplace(rank_[w] - rank_[v] - minLength_[e], e);
        } else {
          inward.emplace(rank_[v] - rank_[w] - minLength_[e], e);
        }
      }
    };
    join(0);
    for (int count = 1; count < n_; ++count) {
      while (!outward.empty() && member[head_[outward.top().second]]) outward.pop();
      while (!inward.empty() && member[tail_[inward.top().second]]) inward.pop();
      const bool out = inward.empty() || (!outward.empty() && outward.top().first - shift <= inward.top().first + shift);
      int e;
      int joining;
      // Move the tree by the chosen edge's slack, towards the node it joins.
      if (out) {
        e = outward.top().second;
        shift = outward.top().first;
        outward.pop();
        joining = head_[e];
      } else {
        e = inward.top().second;
        shift = -inward.top().first;
        inward.pop();
        joining = tail_[e];
      }
      inTree_[e] = 1;
      treeEdges.push_back(e);
      join(joining);
    }
    for (auto& r : rank_) r += shift;
    rootTree(treeEdges);
  }

  // Parents, children, subtree sizes and net outgoing weights of the tree rooted at node 0.
  void rootTree(std::span<const int> treeEdges) {
    const auto n = static_cast<std::size_t>(n_);
    std::vector<int> start(n + 1, 0), adjacent(treeEdges.size() * 2);
    for (const int e : treeEdges) {
      ++start[tail_[e] + 1];
      ++start[head_[e] + 1];
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<int> next(start.begin(), start.end() - 1);
    for (const int e : treeEdges) {
      adjacent[next[tail_[e]]++] = e;
      adjacent[next[head_[e]]++] = e;
    }
    for (std::size_t e = 0; e < tail_.size(); ++e) {
      netOut_[tail_[e]] += weight_[e];
      netOut_[head_[e]] -= weight_[e];
    }
    std::vector<int> order{0};
    order.reserve(n);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int v = order[i];
      for (int k = start[v]; k < start[v + 1]; ++k) {
        const int e = adjacent[k];
        if (e == parentEdge_[v]) continue;
        const int w = otherEnd(e, v);
        parentEdge_[w] = e;
        attach(w, v);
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

  // Hangs `v` (detached) from `parent` as its first child.
  void attach(int v, int parent) {
    parent_[v] = parent;
    previousSibling_[v] = -1;
    nextSibling_[v] = firstChild_[parent];
    if (firstChild_[parent] >= 0) previousSibling_[firstChild_[parent]] = v;
    firstChild_[parent] = v;
  }

  // Takes `v` out of its parent's list of children.
  void detach(int v) {
    const int before = previousSibling_[v], after = nextSibling_[v];
    if (before >= 0) {
      nextSibling_[before] = after;
    } else {
      firstChild_[parent_[v]] = after;
    }
    if (after >= 0) previousSibling_[after] = before;
    parent_[v] = -1;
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

  // Of a few candidates, taken round the list so that every negative edge gets its turn,
  // the one whose pivot walks the fewest nodes (the most negative among those): cheap
  // pivots first, which often settle the costly ones on the way.
  int leavingNode() {
    constexpr std::size_t kCandidates = 30;
    const std::size_t count = std::min(kCandidates, negative_.size());
    int best = -1;
    Cost bestCut = 0;
    int bestSide = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const int v = negative_[(cursor_ + k) % negative_.size()];
      const Cost cut = cutAbove(v);
      const int side = std::min(size_[v], n_ - size_[v]);
      if (best < 0 || side < bestSide || (side == bestSide && cut < bestCut)) {
        best = v;
        bestCut = cut;
        bestSide = side;
      }
    }
    cursor_ = (cursor_ + count) % negative_.size();
    work_ += count;
    return best;
  }

  // Collects one side of the tree split at the edge above `below`: its subtree when
  // `subtree`, else everything else, breadth first from the side's top (so the search for
  // an entering edge meets the nodes near the cut first). Marks the side in `seen_` with
  // the current stamp.
  void collectSide(int below, bool subtree) {
    side_.clear();
    ++stamp_;
    const int top = subtree ? below : 0;
    side_.push_back(top);
    seen_[top] = stamp_;
    for (std::size_t i = 0; i < side_.size(); ++i) {
      for (int w = firstChild_[side_[i]]; w >= 0; w = nextSibling_[w]) {
        if (w == below && !subtree) continue;
        seen_[w] = stamp_;
        side_.push_back(w);
      }
    }
    work_ += side_.size();
  }

  // Replaces the tree edge above `child` (negative cut value) by the non-tree edge of least
  // slack that crosses the cut the other way.
  void exchange(int child) {
    const int leaving = parentEdge_[child];
    const int above = parent_[child];
    // The subtree is the tail side of the cut when the leaving edge points out of it.
    const bool subtreeIsTail = tail_[leaving] == child;
    const Cost subtreeNet = netOut_[child];
    const int subtreeSize = size_[child];
    const bool walkSubtree = 2 * subtreeSize <= n_;
    collectSide(child, walkSubtree);

    // The entering edge runs from the head side to the tail side.
    int entering = -1;
    Cost least = std::numeric_limits<Cost>::max();
    for (const int v : side_) {
      const auto edges = incident(v);
      work_ += edges.size();
      for (const int e : edges) {
        if (inTree_[e] || seen_[otherEnd(e, v)] == stamp_) continue;
        const bool tailInSubtree = (tail_[e] == v) == walkSubtree;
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
    const int enteringTail = tail_[entering], enteringHead = head_[entering];
    if (least != 0) {
      const Cost delta = seen_[enteringHead] == stamp_ ? -least : least;
      for (const int v : side_) rank_[v] += delta;
    }

    // `inner` is the entering edge's end in the subtree, `outer` its end outside.
    const bool tailCollected = seen_[enteringTail] == stamp_;
    const int inner = tailCollected == walkSubtree ? enteringTail : enteringHead;
    const int outer = inner == enteringTail ? enteringHead : enteringTail;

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
    for (const auto& step : path_) detach(step.node);
    for (std::size_t i = 1; i < path_.size(); ++i) {
      const int v = path_[i].node;
      attach(v, path_[i - 1].node);
      parentEdge_[v] = path_[i - 1].edge;
      netOut_[v] = subtreeNet - path_[i - 1].net;
      size_[v] = subtreeSize - path_[i - 1].size;
    }
    attach(inner, outer);
    parentEdge_[inner] = entering;
    netOut_[inner] = subtreeNet;
    size_[inner] = subtreeSize;

    inTree_[leaving] = 0;
    inTree_[entering] = 1;

    for (const auto& step : path_) refresh(step.node);
    for (const int v : touched_) refresh(v);
    work_ += 2 * path_.size() + 2 * touched_.size();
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

  struct PathStep {
    int node;
    int edge;
    Cost net;
    int size;
  };

  int n_;
  std::size_t budget_;
  std::size_t work_ = 0;  // nodes and edges visited, tree paths climbed
  std::vector<int> tail_, head_, minLength_;
  std::vector<Cost> weight_;
  std::vector<int> incidentStart_, incident_;
  std::vector<int> topological_;
  std::vector<Cost> rank_;
  std::vector<char> inTree_;
  std::vector<int> parent_, parentEdge_, firstChild_, nextSibling_, previousSibling_;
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

Ranking rankWithinBudget(int nodeCount, std::span<const RankEdge> edges, double effort) {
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

  Ranking out;
  auto& ranks = out.ranks;
  ranks.assign(n, 0);
  std::size_t left = kMostRankWork;
  for (std::size_t p = 0; p < partSize.size(); ++p) {
    if (partSize[p] == 1) continue;
    const double elements = static_cast<double>(partSize[p]) + static_cast<double>(partEdges[p].size());
    const double budget = std::min(effort * elements * std::log2(elements + 2), static_cast<double>(left));
    NetworkSimplex simplex(partSize[p], partEdges[p], static_cast<std::size_t>(budget));
    const auto partRanks = simplex.solve();
    left -= std::min(left, simplex.work());
    out.work += simplex.work();
    out.budget += static_cast<std::size_t>(budget);
    const Cost lowest = *std::min_element(partRanks.begin(), partRanks.end());
    for (std::size_t i = 0; i < members[p].size(); ++i) ranks[members[p][i]] = static_cast<int>(partRanks[i] - lowest);
  }
  return out;
}

std::vector<int> rankByNetworkSimplex(int nodeCount, std::span<const RankEdge> edges) {
  return rankWithinBudget(nodeCount, edges).ranks;
}

std::int64_t rankingCost(std::span<const int> ranks, std::span<const RankEdge> edges) {
  std::int64_t cost = 0;
  for (const auto& e : edges) cost += e.weight * (ranks[e.head] - ranks[e.tail]);
  return cost;
}

}  // namespace pelorant::layout
