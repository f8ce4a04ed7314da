#include "layout/order.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelorant::layout {

namespace {

// Nodes in rank order (stable), each followed depth first by its lower neighbours, so that
// connected nodes start out close together; from the bottom, nodes in reverse rank order,
// each followed by its upper neighbours.
Layers initialOrder(const ProperGraph& g, bool fromBottom) {
  Layers layers(static_cast<std::size_t>(g.rankCount));
  std::vector<int> rankStart(static_cast<std::size_t>(g.rankCount) + 1, 0);
  for (int v = 0; v < g.size; ++v) ++rankStart[g.rank[v] + 1];
  for (int r = 0; r < g.rankCount; ++r) rankStart[r + 1] += rankStart[r];
  std::vector<int> byRank(static_cast<std::size_t>(g.size));
  for (int v = 0; v < g.size; ++v) byRank[rankStart[g.rank[v]]++] = v;

  std::vector<char> visited(static_cast<std::size_t>(g.size), 0);
  std::vector<std::pair<int, std::size_t>> stack;
  auto visit = [&](int v) {
    visited[v] = 1;
    layers[g.rank[v]].push_back(v);
    stack.emplace_back(v, 0);
  };
  if (fromBottom) std::reverse(byRank.begin(), byRank.end());
  for (const int start : byRank) {
    if (visited[start]) continue;
    visit(start);
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      const auto downs = fromBottom ? g.ups(v) : g.downs(v);
      if (next == downs.size()) {
        stack.pop_back();
        continue;
      }
      const int w = downs[next++];
      if (!visited[w]) visit(w);
    }
  }
  return layers;
}

// A neighbour's place in the next rank and the weight of the segment to it.
struct Reach {
  int place;
  int weight;
};

// How many more crossings there are between segments fanning out from `a` and from `b`
// (both sorted by place) when a's node stands left of b's than when it stands right of it.
std::int64_t leftOverRight(std::span<const Reach> a, std::span<const Reach> b) {
  if (a.size() * b.size() <= 16) {
    // Few segments (most often two bends of long edges, one each): every pair, without
    // branches.
    std::int64_t difference = 0;
    for (const Reach& s : a) {
      std::int64_t side = 0;
      for (const Reach& t : b) side += t.weight * ((t.place < s.place) - (t.place > s.place));
      difference += s.weight * side;
    }
    return difference;
  }
  std::int64_t all = 0;
  for (const Reach& s : b) all += s.weight;
  std::int64_t difference = 0, below = 0, upTo = 0;
  std::size_t j = 0, k = 0;
  for (const Reach& s : a) {
    while (j < b.size() && b[j].place < s.place) below += b[j++].weight;
    if (k < j) k = j, upTo = below;
    while (k < b.size() && b[k].place <= s.place) upTo += b[k++].weight;
    // b's segments ending left of this one cross it when a is left; those ending right of
    // it cross it when a is right.
    difference += s.weight * (below - (all - upTo));
  }
  return difference;
}

// Weighted crossings between neighbouring ranks, with an accumulator tree per pair of ranks
// (O(E log V)); its buffers are kept from one count to the next.
class CrossingCounter {
 public:
  std::int64_t count(const ProperGraph& g, const Layers& layers, std::span<const int> place) {
    std::int64_t total = 0;
    for (std::size_t r = 0; r + 1 < layers.size(); ++r) {
      const std::size_t southSize = layers[r + 1].size();
      std::size_t firstLeaf = 1;
      while (firstLeaf < southSize) firstLeaf <<= 1;
      // One more than the tree, so that the last leaf's right neighbour can be read.
      tree_.assign(2 * firstLeaf, 0);
      firstLeaf -= 1;
      for (const int v : layers[r]) {
        const auto downs = g.downs(v);
        const auto weights = g.downWeights(v);
        // The node's segments cross those entered before them (from nodes on its left) that
        // end further right; they never cross each other, so all are counted before any is
        // entered.
        for (std::size_t k = 0; k < downs.size(); ++k) {
          std::size_t index = static_cast<std::size_t>(place[downs[k]]) + firstLeaf;
          std::int64_t right = 0;
          while (index > 0) {
            // The right sibling's sum when this is a left child, without a branch.
            right += tree_[index + 1] & -static_cast<std::int64_t>(index % 2);
            index = (index - 1) / 2;
          }
          total += weights[k] * right;
        }
        for (std::size_t k = 0; k < downs.size(); ++k) {
          std::size_t index = static_cast<std::size_t>(place[downs[k]]) + firstLeaf;
          tree_[index] += weights[k];
          while (index > 0) {
            index = (index - 1) / 2;
            tree_[index] += weights[k];
          }
        }
      }
    }
    return total;
  }

 private:
  std::vector<std::int64_t> tree_;
};

// The segments from one rank's nodes to a neighbouring rank, node after node in the rank's
// order, each node's sorted by place; and, for sifting one node, the running sum over them
// of how many more crossings (weighted) each makes with that node's segments when that node
// stands left of the segment's own node than when it stands right of it.
class RankSegments {
 public:
  void clear() {
    list_.clear();
    start_.assign(1, 0);
  }
  void add(std::span<const Reach> node) {
    list_.insert(list_.end(), node.begin(), node.end());
    start_.push_back(static_cast<int>(list_.size()));
  }
  std::size_t size() const { return list_.size(); }

  // The running sums for the node at place `at`, whose segments reach a rank of `width`
  // places.
  void sumPassing(int at, std::size_t width) {
    const std::span<const Reach> mine{list_.data() + start_[at], static_cast<std::size_t>(start_[at + 1] - start_[at])};
    sums_.resize(list_.size() + 1);
    sums_[0] = 0;
    if (mine.size() <= 1) {
      // One segment (or none): which side of it the other ends.
      const Reach s = mine.empty() ? Reach{0, 0} : mine[0];
      for (std::size_t i = 0; i < list_.size(); ++i) {
        const Reach t = list_[i];
        sums_[i + 1] = sums_[i] + static_cast<std::int64_t>(t.weight) * s.weight * ((s.place > t.place) - (s.place < t.place));
      }
      return;
    }
    // More: at each place of the other rank, the weight of the node's segments ending right
    // of it less that of those ending left of it, read once per segment.
    spread_.resize(width);
    std::int64_t right = 0, left = 0;
    for (const Reach& s : mine) right += s.weight;
    for (std::size_t place = 0, k = 0; place < width; ++place) {
      std::int64_t here = 0;
      while (k < mine.size() && static_cast<std::size_t>(mine[k].place) == place) here += mine[k++].weight;
      right -= here;
      spread_[place] = right - left;
      left += here;
    }
    for (std::size_t i = 0; i < list_.size(); ++i) {
      sums_[i + 1] = sums_[i] + list_[i].weight * spread_[static_cast<std::size_t>(list_[i].place)];
    }
  }
  // The running sum up to the segments of the node at place j.
  std::int64_t sumBefore(int j) const { return sums_[static_cast<std::size_t>(start_[j])]; }

  // The node at place `from` moves to place `to`; those between shift by one towards `from`.
  void move(int from, int to) {
    const auto at = [&](int j) { return list_.begin() + start_[j]; };
    const int length = start_[from + 1] - start_[from];
    if (to < from) {
      std::rotate(at(to), at(from), at(from + 1));
      for (int j = from; j > to; --j) start_[j] = start_[j - 1] + length;
    } else {
      std::rotate(at(from), at(from + 1), at(to + 1));
      for (int j = from; j <= to; ++j) start_[j] = start_[j + 1] - length;
    }
  }

 private:
  std::vector<Reach> list_;
  std::vector<int> start_;
  std::vector<std::int64_t> sums_, spread_;
};

class Orderer {
 public:
  Orderer(const ProperGraph& g, bool fromBottom)
      : g_(g), layers_(initialOrder(g, fromBottom)), place_(placesIn(layers_, g.size)) {}

  Layers& layers() { return layers_; }

  std::int64_t crossings() { return counter_.count(g_, layers_, place_); }

  // Goes on from another order of the same graph.
  void resume(const Layers& layers) {
    layers_ = layers;
    place_ = placesIn(layers_, g_.size);
    for (auto& v : versions_) ++v;
  }

  /// The steps taken so far: neighbours read, pairs of nodes compared.
  std::size_t work() const { return work_; }
  void addWork(std::size_t steps) { work_ += steps; }

  // One sweep: downwards each rank is sorted by its upper neighbours, upwards by its lower.
  void sweep(bool downwards, bool biasRight) {
    if (downwards) {
      for (int r = 1; r < g_.rankCount; ++r) sortRank(r, true, biasRight);
    } else {
      for (int r = g_.rankCount - 2; r >= 0; --r) sortRank(r, false, biasRight);
    }
  }

  // Sifting over every rank, downwards or upwards, until the work done reaches `limit`
  // (trying one node's places costs about the width of its rank, so a very wide rank
  // would take long to finish); answers whether anything moved.
  bool sift(bool downwards, std::size_t limit) {
    bool any = false;
    if (downwards) {
      for (int r = 0; r < g_.rankCount; ++r) any = siftRank(r, limit) || any;
    } else {
      for (int r = g_.rankCount - 1; r >= 0; --r) any = siftRank(r, limit) || any;
    }
    return any;
  }

  // Exchanges neighbouring nodes wherever that lowers the crossings on both sides of their
  // rank, until no exchange helps (a few rounds at most).
  void transpose() {
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
      bool changed = false;
      for (int r = 0; r < g_.rankCount; ++r) changed = transposeRank(r) || changed;
      if (!changed) break;
    }
  }

 private:
  void sortRank(int r, bool byUpper, bool biasRight) {
    auto& layer = layers_[r];
    sortable_.clear();
    fixed_.clear();
    for (std::size_t i = 0; i < layer.size(); ++i) {
      const int v = layer[i];
      const auto neighbours = byUpper ? g_.ups(v) : g_.downs(v);
      const auto weights = byUpper ? g_.upWeights(v) : g_.downWeights(v);
      work_ += neighbours.size() + 1;
      if (neighbours.empty()) {
        fixed_.push_back({static_cast<int>(i), v});
        continue;
      }
      double sum = 0, weight = 0;
      for (std::size_t k = 0; k < neighbours.size(); ++k) {
        sum += static_cast<double>(weights[k]) * place_[neighbours[k]];
        weight += weights[k];
      }
      const int index = static_cast<int>(i);
      sortable_.push_back({sum / weight, biasRight ? -index : index, v});
    }
    std::sort(sortable_.begin(), sortable_.end(), [](const Entry& a, const Entry& b) {
      return a.barycentre < b.barycentre || (a.barycentre == b.barycentre && a.tie < b.tie);
    });
    // Nodes without neighbours on the fixed side go back to their own places.
    std::size_t nextFixed = 0, filled = 0;
    auto placeFixed = [&] {
      while (nextFixed < fixed_.size() && static_cast<std::size_t>(fixed_[nextFixed].index) <= filled) {
        layer[filled++] = fixed_[nextFixed++].node;
      }
    };
    placeFixed();
    for (const auto& entry : sortable_) {
      layer[filled++] = entry.node;
      placeFixed();
    }
    bool moved = false;
    for (std::size_t i = 0; i < layer.size(); ++i) {
      moved = moved || place_[layer[i]] != static_cast<int>(i);
      place_[layer[i]] = static_cast<int>(i);
    }
    if (moved) ++versions_[r];
  }

  bool transposeRank(int r) {
    auto& layer = layers_[r];
    if (layer.size() < 2) return false;
    // Exchanges depend only on this rank and its two neighbours: when none of them has
    // changed since this rank last came to rest, nothing would be exchanged now either.
    if (restedAt_[r] == around(r)) return false;
    gatherReach(r);
    // Every exchange removes crossings, so this ends; the cap keeps very wide ranks cheap.
    // A pair found in order stays in order while both stay side by side, so later rounds
    // compare again only the pairs that an exchange has made.
    for (const int v : layer) keptBefore_[v] = -1;
    constexpr int kRounds = 8;
    bool any = false;
    bool rested = false;
    for (int round = 0; round < kRounds; ++round) {
      bool changed = false;
      for (std::size_t i = 0; i + 1 < layer.size(); ++i) {
        const int v = layer[i], w = layer[i + 1];
        if (keptBefore_[v] == w) continue;
        if (leftOver(v, w) > 0) {
          std::swap(layer[i], layer[i + 1]);
          place_[w] = static_cast<int>(i);
          place_[v] = static_cast<int>(i + 1);
          changed = true;
        } else {
          keptBefore_[v] = w;
        }
      }
      work_ += layer.size();
      if (!changed) {
        rested = true;
        break;
      }
      any = true;
    }
    if (any) ++versions_[r];
    if (rested) restedAt_[r] = around(r);
    return any;
  }

  // The places of every node's neighbours above and below, sorted; they do not move
  // while the rank is worked on.
  void gatherReach(int r) {
    const auto& layer = layers_[r];
    std::size_t size = 0;
    for (const int v : layer) {
      upFrom_[v] = static_cast<int>(size);
      size += g_.ups(v).size();
      downFrom_[v] = static_cast<int>(size);
      size += g_.downs(v).size();
    }
    reach_.resize(size);
    // Read from the neighbouring ranks left to right, each node's list fills in order.
    const auto fill = [&](int from, bool upper) {
      if (from < 0 || from >= g_.rankCount) return;
      for (const int v : layer) next_[v] = upper ? upFrom_[v] : downFrom_[v];
      const auto& neighbours = layers_[from];
      for (std::size_t place = 0; place < neighbours.size(); ++place) {
        const int u = neighbours[place];
        const auto ends = upper ? g_.downs(u) : g_.ups(u);
        const auto weights = upper ? g_.downWeights(u) : g_.upWeights(u);
        for (std::size_t k = 0; k < ends.size(); ++k) reach_[next_[ends[k]]++] = {static_cast<int>(place), weights[k]};
      }
    };
    fill(r - 1, true);
    fill(r + 1, false);
    work_ += reach_.size() + layer.size();
  }

  // How many more crossings there are on both sides of the rank with `v` left of `w`
  // than with `v` right of `w` (after gatherReach for their rank).
  std::int64_t leftOver(int v, int w) {
    work_ += g_.ups(v).size() + g_.ups(w).size() + g_.downs(v).size() + g_.downs(w).size() + 1;
    return leftOverRight(upperOf(v), upperOf(w)) + leftOverRight(lowerOf(v), lowerOf(w));
  }

  // A node's segments up and down as gathered for its rank.
  std::span<const Reach> upperOf(int v) const { return {reach_.data() + upFrom_[v], g_.ups(v).size()}; }
  std::span<const Reach> lowerOf(int v) const { return {reach_.data() + downFrom_[v], g_.downs(v).size()}; }

  // Sifting: each node of the rank in turn is tried at every place of it and left where
  // the crossings on both sides are fewest (it stays put unless another place is strictly
  // better; of equally good places, the nearest on its left, else the nearest on its
  // right). Answers whether anything moved.
  bool siftRank(int r, std::size_t limit) {
    auto& layer = layers_[r];
    if (layer.size() < 2) return false;
    // Like exchanges, sifting depends only on this rank and its two neighbours.
    if (siftedAt_[r] == around(r)) return false;
    gatherReach(r);
    upper_.clear();
    lower_.clear();
    for (const int v : layer) {
      upper_.add(upperOf(v));
      lower_.add(lowerOf(v));
    }
    const std::size_t segments = upper_.size() + lower_.size();
    const std::size_t upperWidth = r > 0 ? layers_[r - 1].size() : 0;
    const std::size_t lowerWidth = r + 1 < g_.rankCount ? layers_[r + 1].size() : 0;
    sifted_.assign(layer.begin(), layer.end());
    bool any = false;
    const int size = static_cast<int>(layer.size());
    bool finished = true;
    for (const int v : sifted_) {
      if (work_ >= limit) {
        finished = false;
        break;
      }
      const int at = place_[v];
      // Moving v left of the nodes at places j..at-1 changes the crossings by what passing
      // their segments changes: the difference of two running sums (likewise to the right).
      upper_.sumPassing(at, upperWidth);
      lower_.sumPassing(at, lowerWidth);
      const auto before = [&](int j) { return upper_.sumBefore(j) + lower_.sumBefore(j); };
      std::int64_t best = 0;
      int to = at;
      const std::int64_t left = before(at);
      for (int j = at - 1; j >= 0; --j) {
        const std::int64_t change = left - before(j);
        if (change < best) best = change, to = j;
      }
      const std::int64_t right = before(at + 1);
      for (int j = at + 1; j < size; ++j) {
        const std::int64_t change = right - before(j + 1);
        if (change < best) best = change, to = j;
      }
      // Trying a node's places reads every other node's segments and compares its own with
      // each place.
      const std::size_t own = g_.ups(v).size() + g_.downs(v).size();
      work_ += segments - own + static_cast<std::size_t>(size) * (own + 1);
      if (to == at) continue;
      any = true;
      if (to < at) {
        std::rotate(layer.begin() + to, layer.begin() + at, layer.begin() + at + 1);
      } else {
        std::rotate(layer.begin() + at, layer.begin() + at + 1, layer.begin() + to + 1);
      }
      upper_.move(at, to);
      lower_.move(at, to);
      for (int j = std::min(at, to); j <= std::max(at, to); ++j) place_[layer[j]] = j;
    }
    if (any) ++versions_[r];
    // One pass leaves every node where it is best given the others, but a node moved later
    // may make an earlier one's place worse again: the rank rests only after a quiet pass.
    if (!any && finished) siftedAt_[r] = around(r);
    return any;
  }

  // How often rank r has been reordered (0 for ranks beyond the ends).
  std::uint64_t version(int r) const { return r < 0 || r >= g_.rankCount ? 0 : versions_[r]; }
  // The versions of rank r and its two neighbours.
  std::array<std::uint64_t, 3> around(int r) const { return {version(r - 1), version(r), version(r + 1)}; }

  struct Entry {
    double barycentre;
    int tie;  // the place, or its negative when ties go to the right
    int node;
  };
  struct Fixed {
    int index;
    int node;
  };

  const ProperGraph& g_;
  Layers layers_;
  std::vector<int> place_;
  CrossingCounter counter_;
  std::vector<Entry> sortable_;
  std::vector<Fixed> fixed_;
  std::vector<Reach> reach_;
  std::vector<int> sifted_;
  RankSegments upper_, lower_;
  std::size_t work_ = 0;
  // Per rank: how often it was reordered, and the versions of it and its neighbours when
  // exchanges last found nothing to do there (never, at first: versions start at 1).
  std::vector<std::uint64_t> versions_ = std::vector<std::uint64_t>(static_cast<std::size_t>(g_.rankCount), 1);
  std::vector<std::array<std::uint64_t, 3>> restedAt_ =
      std::vector<std::array<std::uint64_t, 3>>(static_cast<std::size_t>(g_.rankCount), {0, 0, 0});
  std::vector<std::array<std::uint64_t, 3>> siftedAt_ =
      std::vector<std::array<std::uint64_t, 3>>(static_cast<std::size_t>(g_.rankCount), {0, 0, 0});
  std::vector<int> keptBefore_ = std::vector<int>(static_cast<std::size_t>(g_.size), -1);
  std::vector<int> upFrom_ = std::vector<int>(static_cast<std::size_t>(g_.size), 0);
  std::vector<int> next_ = std::vector<int>(static_cast<std::size_t>(g_.size), 0);
  std::vector<int> downFrom_ = std::vector<int>(static_cast<std::size_t>(g_.size), 0);
};

}  // namespace

std::int64_t countCrossings(const ProperGraph& g, const Layers& layers) {
  CrossingCounter counter;
  return counter.count(g, layers, placesIn(layers, g.size));
}

namespace {

// The best order of one search and the work it took.
struct Found {
  Layers layers;
  std::int64_t crossings;
  std::size_t work;
};

// Sweeps with exchanges from the first order (built downwards from the top ranks, or
// upwards from the bottom ones) while they still improve, then sifting from the best order
// they found, within `budget` steps.
Found search(const ProperGraph& g, bool fromBottom, std::size_t budget) {
  Orderer orderer(g, fromBottom);
  Layers best = orderer.layers();
  // Counting crossings reads every segment and visits every rank.
  const std::size_t countWork = g.up.size() + static_cast<std::size_t>(g.size + g.rankCount);
  orderer.addWork(countWork);
  std::int64_t fewest = orderer.crossings();
  // Improvements are strict, so the search ends; the cap bounds it on hostile input, and
  // the work budget on large graphs, where every sweep still finds a little to improve.
  constexpr int kMostSweeps = 64;
  for (int i = 0, sinceBest = 0;
       sinceBest < kSweepPatience && fewest > 0 && i < kMostSweeps && orderer.work() < budget; ++i, ++sinceBest) {
    orderer.sweep(i % 2 == 1, i % 4 >= 2);
    orderer.transpose();
    orderer.addWork(countWork);
    const std::int64_t crossings = orderer.crossings();
    if (crossings < fewest) {
      fewest = crossings;
      best = orderer.layers();
      sinceBest = 0;
    }
  }
  if (fewest == 0) return {std::move(best), 0, orderer.work()};
  // Every move of sifting removes crossings, so it ends when a pass moves nothing.
  orderer.resume(best);
  for (int i = 0; i < kMostSweeps && orderer.work() < budget; ++i) {
    if (!orderer.sift(i % 2 == 0, budget)) break;
  }
  orderer.addWork(countWork);
  const std::int64_t sifted = orderer.crossings();
  if (sifted < fewest) {
    fewest = sifted;
    best = orderer.layers();
  }
  return {std::move(best), fewest, orderer.work()};
}

// One connected graph; `left` is what remains of the work budget of the whole graph, and
// loses what this part spends. Two searches, from the top and from the bottom, each find
// crossings the other leaves; the order with fewer wins (the first on a tie).
Layers orderConnected(const ProperGraph& g, std::size_t& left) {
  if (g.rankCount < 2) return initialOrder(g, false);
  const double elements = static_cast<double>(g.size) + static_cast<double>(g.up.size());
  const auto budget = static_cast<std::size_t>(
      std::min(kOrderEffort * elements * std::log2(elements + 2), static_cast<double>(left)));
  Found best = search(g, false, budget);
  std::size_t spent = best.work;
  if (best.crossings > 0 && spent < budget) {
    Found other = search(g, true, budget - spent);
    spent += other.work;
    if (other.crossings < best.crossings) best = std::move(other);
  }
  left -= std::min(left, spent);
  return std::move(best.layers);
}

}  // namespace

Layers orderRanks(const ProperGraph& g) {
  // Connected parts are ordered each on its own and placed side by side, in the order of
  // their first nodes: no edge of one can cross an edge of another.
  const auto n = static_cast<std::size_t>(g.size);
  ConnectedParts joined(g.size);
  for (int v = 0; v < g.size; ++v) {
    for (const int w : g.downs(v)) joined.join(v, w);
  }
  std::vector<std::vector<int>> parts;
  std::vector<int> partOf(n, -1);
  for (int v = 0; v < g.size; ++v) {
    const int r = joined.partOf(v);
    if (r == v) {
      partOf[v] = static_cast<int>(parts.size());
      parts.emplace_back();
    } else {
      partOf[v] = partOf[r];
    }
    parts[partOf[v]].push_back(v);
  }
  std::size_t left = kMostOrderWork;
  if (parts.size() <= 1) return orderConnected(g, left);

  Layers layers(static_cast<std::size_t>(g.rankCount));
  std::vector<int> local(n, 0);
  for (const auto& members : parts) {
    if (members.size() == 1) {
      layers[g.rank[members[0]]].push_back(members[0]);
      continue;
    }
    int lowest = g.rankCount, highest = 0;
    for (const int v : members) {
      lowest = std::min(lowest, g.rank[v]);
      highest = std::max(highest, g.rank[v]);
    }
    ProperGraph part;
    part.size = static_cast<int>(members.size());
    part.rankCount = highest - lowest + 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
      local[members[i]] = static_cast<int>(i);
      part.rank.push_back(g.rank[members[i]] - lowest);
    }
    std::vector<ProperGraph::Segment> segments;
    for (const int v : members) {
      const auto downs = g.downs(v);
      const auto weights = g.downWeights(v);
      for (std::size_t k = 0; k < downs.size(); ++k) segments.push_back({local[v], local[downs[k]], weights[k]});
    }
    part.connect(segments);
    const Layers ordered = orderConnected(part, left);
    for (std::size_t r = 0; r < ordered.size(); ++r) {
      for (const int v : ordered[r]) layers[r + static_cast<std::size_t>(lowest)].push_back(members[v]);
    }
  }
  return layers;
}

}  // namespace pelorant::layout
