// The layered layout's guarantees on random graphs (fixed seeds): ranks respect every
// edge, network simplex reaches the optimum (checked against a brute-force search and a
// max-flow optimality certificate written here, sharing nothing with the ranking code),
// nodes of a rank never overlap, and the drawing turns correctly with the direction.

#include "layout/acyclic.hpp"
#include "layout/layered.hpp"
#include "layout/order.hpp"
#include "layout/rank.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace {

using pelorant::layout::Direction;
using pelorant::layout::LayeredDrawing;
using pelorant::layout::LayeredEdge;
using pelorant::layout::LayeredGraph;
using pelorant::layout::LayeredOptions;
using pelorant::layout::RankEdge;

int uniform(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

// A random acyclic graph: edges only from a lower to a higher node number, the numbers
// then shuffled so that the node order says nothing about the edges.
std::vector<RankEdge> randomDag(std::mt19937& random, int n, int m, int maxWeight, int maxLength) {
  std::vector<int> label(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) label[i] = i;
  std::shuffle(label.begin(), label.end(), random);
  std::set<std::pair<int, int>> seen;
  std::vector<RankEdge> edges;
  for (int attempt = 0; attempt < m * 4 && static_cast<int>(edges.size()) < m; ++attempt) {
    int a = uniform(random, 0, n - 1), b = uniform(random, 0, n - 1);
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    if (!seen.insert({a, b}).second) continue;
    edges.push_back({label[a], label[b], uniform(random, 1, maxWeight), uniform(random, 1, maxLength)});
  }
  return edges;
}

// Layered with hubs: nodes in bands, most edges to the next band or two, a few hub nodes
// feeding or fed by many others.
std::vector<RankEdge> hubbedDag(std::mt19937& random, int n) {
  const int bands = std::max(2, n / 25);
  std::vector<int> band(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) band[v] = v * bands / n;
  std::set<std::pair<int, int>> seen;
  std::vector<RankEdge> edges;
  auto add = [&](int a, int b) {
    if (a != b && band[a] < band[b] && seen.insert({a, b}).second) edges.push_back({a, b, 1, 1});
  };
  for (int v = 0; v < n; ++v) {
    for (int k = 0; k < 2; ++k) {
      const int target = std::min(n - 1, (band[v] + uniform(random, 1, 2)) * n / bands + uniform(random, 0, n / bands));
      add(v, target);
    }
  }
  for (int hub = 0; hub < std::max(1, n / 50); ++hub) {
    const int h = uniform(random, 0, n - 1);
    for (int k = 0; k < 30; ++k) {
      const int other = uniform(random, 0, n - 1);
      band[other] < band[h] ? add(other, h) : add(h, other);
    }
  }
  return edges;
}

bool feasible(const std::vector<int>& ranks, const std::vector<RankEdge>& edges) {
  return std::all_of(edges.begin(), edges.end(),
                     [&](const RankEdge& e) { return ranks[e.head] - ranks[e.tail] >= e.minLength; });
}

// The least cost by exhaustive search, nodes taken in topological order; a branch stops
// once its cost reaches the best found.
std::int64_t bruteForceOptimum(int n, const std::vector<RankEdge>& edges) {
  std::vector<int> order, waiting(static_cast<std::size_t>(n), 0);
  for (const auto& e : edges) ++waiting[e.head];
  for (int v = 0; v < n; ++v) {
    if (waiting[v] == 0) order.push_back(v);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const auto& e : edges) {
      if (e.tail == order[i] && --waiting[e.head] == 0) order.push_back(e.head);
    }
  }
  int top = 0;
  for (const auto& e : edges) top += e.minLength;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::vector<int> rank(static_cast<std::size_t>(n), -1);
  auto search = [&](auto&& self, std::size_t i, std::int64_t cost) -> void {
    if (cost >= best) return;
    if (i == order.size()) {
      best = cost;
      return;
    }
    const int v = order[i];
    int lowest = 0;
    for (const auto& e : edges) {
      if (e.head == v) lowest = std::max(lowest, rank[e.tail] + e.minLength);
    }
    for (int r = lowest; r <= top; ++r) {
      rank[v] = r;
      std::int64_t added = 0;
      for (const auto& e : edges) {
        if (e.head == v) added += e.weight * (r - rank[e.tail]);
      }
      self(self, i + 1, cost + added);
    }
    rank[v] = -1;
  };
  search(search, 0, 0);
  return best;
}

// Optimality certificate. Ranks r are optimal for min sum w(e)(r(head) - r(tail)) subject
// to r(head) - r(tail) >= minLength when the dual has a solution that is zero off the tight
// edges: a flow f >= 0 on tight edges with inflow minus outflow at each node equal to its
// weight in minus its weight out. That is a transshipment problem, solved here as a
// maximum flow (Edmonds-Karp) from the nodes with spare outflow to those short of it.
bool certifiedOptimal(int n, const std::vector<RankEdge>& edges, const std::vector<int>& ranks) {
  const int source = n, sink = n + 1, size = n + 2;
  std::vector<std::map<int, std::int64_t>> capacity(static_cast<std::size_t>(size));
  std::vector<std::int64_t> balance(static_cast<std::size_t>(n), 0);
  const std::int64_t unbounded = std::numeric_limits<std::int64_t>::max() / 4;
  for (const auto& e : edges) {
    balance[e.head] += e.weight;
    balance[e.tail] -= e.weight;
    if (ranks[e.head] - ranks[e.tail] == e.minLength) capacity[e.tail][e.head] = unbounded;
  }
  std::int64_t needed = 0;
  for (int v = 0; v < n; ++v) {
    // Net inflow must equal balance: a node with negative balance sends flow out.
    if (balance[v] < 0) {
      capacity[source][v] += -balance[v];
      needed += -balance[v];
    } else if (balance[v] > 0) {
      capacity[v][sink] += balance[v];
    }
  }
  for (int v = 0; v < size; ++v) {
    for (const auto& [w, c] : std::vector<std::pair<int, std::int64_t>>(capacity[v].begin(), capacity[v].end())) {
      capacity[w].try_emplace(v, 0);
    }
  }
  std::int64_t flow = 0;
  while (true) {
    std::vector<int> from(static_cast<std::size_t>(size), -1);
    from[source] = source;
    std::queue<int> queue;
    queue.push(source);
    while (!queue.empty() && from[sink] < 0) {
      const int v = queue.front();
      queue.pop();
      for (const auto& [w, c] : capacity[v]) {
        if (c > 0 && from[w] < 0) {
          from[w] = v;
          queue.push(w);
        }
      }
    }
    if (from[sink] < 0) break;
    std::int64_t push = unbounded;
    for (int v = sink; v != source; v = from[v]) push = std::min(push, capacity[from[v]][v]);
    for (int v = sink; v != source; v = from[v]) {
      capacity[from[v]][v] -= push;
      capacity[v][from[v]] += push;
    }
    flow += push;
  }
  return flow == needed;
}

TEST(NetworkSimplex, ReachesTheBruteForceOptimumOnSmallGraphs) {
  std::mt19937 random(20260101);
  for (int round = 0; round < 400; ++round) {
    const int n = uniform(random, 2, 7);
    const auto edges = randomDag(random, n, uniform(random, 1, 9), 3, 2);
    const auto ranks = pelorant::layout::rankByNetworkSimplex(n, edges);
    ASSERT_TRUE(feasible(ranks, edges)) << "round " << round;
    EXPECT_EQ(pelorant::layout::rankingCost(ranks, edges), bruteForceOptimum(n, edges)) << "round " << round;
  }
}

TEST(NetworkSimplex, IsCertifiedOptimalOnLargerGraphs) {
  std::mt19937 random(7);
  for (const int n : {30, 120, 500, 1500}) {
    for (int round = 0; round < 3; ++round) {
      for (const bool hubs : {false, true}) {
        const auto edges = hubs ? hubbedDag(random, n) : randomDag(random, n, n * 3 / 2, 4, 3);
        const auto ranks = pelorant::layout::rankByNetworkSimplex(n, edges);
        ASSERT_TRUE(feasible(ranks, edges)) << n << " nodes, round " << round;
        EXPECT_TRUE(certifiedOptimal(n, edges, ranks)) << n << " nodes, round " << round << (hubs ? ", hubs" : "");
      }
    }
  }
}

// The ranks of the longest-path ranking: each node right below its lowest predecessor.
std::vector<int> longestPathRanks(int n, const std::vector<RankEdge>& edges) {
  std::vector<int> rank(static_cast<std::size_t>(n), 0), waiting(static_cast<std::size_t>(n), 0);
  std::vector<std::vector<const RankEdge*>> out(static_cast<std::size_t>(n));
  for (const auto& e : edges) {
    ++waiting[e.head];
    out[e.tail].push_back(&e);
  }
  std::vector<int> ready;
  for (int v = 0; v < n; ++v) {
    if (waiting[v] == 0) ready.push_back(v);
  }
  for (std::size_t i = 0; i < ready.size(); ++i) {
    for (const RankEdge* e : out[ready[i]]) {
      rank[e->head] = std::max(rank[e->head], rank[ready[i]] + e->minLength);
      if (--waiting[e->head] == 0) ready.push_back(e->head);
    }
  }
  return rank;
}

TEST(NetworkSimplex, StopsWithinItsBudgetWithAFeasibleRankingNoWorseThanLongestPath) {
  // Edges between any two nodes: pivots there are many, nearly all degenerate, each walking
  // a side of the tree. Without a budget this ran for minutes.
  std::mt19937 random(16);
  const int n = 20000;
  const auto edges = randomDag(random, n, n * 13 / 10, 2, 2);
  const std::int64_t longest = pelorant::layout::rankingCost(longestPathRanks(n, edges), edges);
  // Besides the pivots: the settling passes, and the one pivot that ends past the budget.
  const std::size_t beyond = 16 * (static_cast<std::size_t>(n) + edges.size());
  for (const double effort : {0.0, 1.0, pelorant::layout::kRankEffort}) {
    const auto ranking = pelorant::layout::rankWithinBudget(n, edges, effort);
    ASSERT_TRUE(feasible(ranking.ranks, edges)) << "effort " << effort;
    EXPECT_LE(ranking.work, ranking.budget + beyond) << "effort " << effort;
    EXPECT_LE(pelorant::layout::rankingCost(ranking.ranks, edges), longest) << "effort " << effort;
    EXPECT_EQ(pelorant::layout::rankWithinBudget(n, edges, effort).ranks, ranking.ranks) << "effort " << effort;
  }
}

TEST(NetworkSimplex, StartsEveryConnectedPartAtRankZero) {
  // Two chains and a lone node: a -> b -> c, d -> e.
  const std::vector<RankEdge> edges{{0, 1}, {1, 2}, {3, 4}};
  EXPECT_EQ(pelorant::layout::rankByNetworkSimplex(6, edges), (std::vector<int>{0, 1, 2, 0, 1, 0}));
}

TEST(CycleBreaking, LeavesNoCycleAndKeepsAcyclicGraphsAsTheyAre) {
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    const int n = uniform(random, 2, 40);
    std::vector<LayeredEdge> edges;
    for (int k = uniform(random, 1, 3 * n); k > 0; --k) edges.push_back({uniform(random, 0, n - 1), uniform(random, 0, n - 1)});
    const auto reversed = pelorant::layout::cycleBreakingReversals(n, edges);
    // What remains, with the reversed edges turned and self loops left out, has a
    // topological order.
    std::vector<RankEdge> turned;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (edges[i].source == edges[i].target) {
        EXPECT_FALSE(reversed[i]) << "self loops are never reversed";
        continue;
      }
      turned.push_back(reversed[i] ? RankEdge{edges[i].target, edges[i].source} : RankEdge{edges[i].source, edges[i].target});
    }
    std::vector<int> waiting(static_cast<std::size_t>(n), 0);
    for (const auto& e : turned) ++waiting[e.head];
    std::vector<int> ready;
    for (int v = 0; v < n; ++v) {
      if (waiting[v] == 0) ready.push_back(v);
    }
    for (std::size_t i = 0; i < ready.size(); ++i) {
      for (const auto& e : turned) {
        if (e.tail == ready[i] && --waiting[e.head] == 0) ready.push_back(e.head);
      }
    }
    EXPECT_EQ(ready.size(), static_cast<std::size_t>(n)) << "round " << round;

    const auto dag = randomDag(random, n, 2 * n, 1, 1);
    std::vector<LayeredEdge> forward;
    for (const auto& e : dag) forward.push_back({e.tail, e.head});
    const auto none = pelorant::layout::cycleBreakingReversals(n, forward);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0) << "round " << round;
  }
}

TEST(CycleBreaking, ReversesTheEdgeThatClosesTheSearchPath) {
  // 0 -> 1 -> 2 -> 0: the search from 0 reaches 2, whose edge back to 0 closes the cycle.
  const std::vector<LayeredEdge> edges{{0, 1}, {1, 2}, {2, 0}};
  EXPECT_EQ(pelorant::layout::cycleBreakingReversals(3, edges), (std::vector<char>{0, 0, 1}));
}

// A layered graph from rank edges, node sizes drawn from the diagram's kind sizes.
LayeredGraph layeredGraph(std::mt19937& random, int n, const std::vector<RankEdge>& edges) {
  static constexpr std::pair<double, double> kSizes[] = {{200, 100}, {180, 90}, {165, 95}, {200, 120}, {160, 130}};
  LayeredGraph graph;
  for (int v = 0; v < n; ++v) {
    const auto [w, h] = kSizes[uniform(random, 0, 4)];
    graph.nodes.push_back({w, h});
  }
  for (const auto& e : edges) graph.edges.push_back({e.tail, e.head});
  return graph;
}

LayeredOptions diagramOptions(Direction direction = Direction::TopBottom) {
  LayeredOptions options;
  options.direction = direction;
  options.nodeSeparation = 80;
  options.rankSeparation = 120;
  options.marginX = options.marginY = 40;
  return options;
}

// A top-to-bottom drawing of an acyclic graph: ranks follow every edge, nodes of a rank
// keep the separation between them, and everything lies inside the margins.
void expectSoundDrawing(const LayeredGraph& graph, const LayeredOptions& options, const LayeredDrawing& drawing,
                        const std::string& context) {
  const auto n = static_cast<int>(graph.nodes.size());
  for (const auto& e : graph.edges) {
    ASSERT_GE(drawing.ranks[e.target] - drawing.ranks[e.source], 1) << context;
    ASSERT_GT(drawing.centres[e.target].y, drawing.centres[e.source].y) << context;
  }
  std::map<int, std::vector<int>> byRank;
  for (int v = 0; v < n; ++v) byRank[drawing.ranks[v]].push_back(v);
  for (auto& [rank, members] : byRank) {
    std::sort(members.begin(), members.end(), [&](int a, int b) { return drawing.centres[a].x < drawing.centres[b].x; });
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
      const int a = members[i], b = members[i + 1];
      ASSERT_EQ(drawing.centres[a].y, drawing.centres[b].y) << context;
      const double gap = drawing.centres[b].x - drawing.centres[a].x - (graph.nodes[a].width + graph.nodes[b].width) / 2;
      ASSERT_GE(gap, options.nodeSeparation - 1e-9) << context << ", rank " << rank;
    }
  }
  for (int v = 0; v < n; ++v) {
    ASSERT_GE(drawing.centres[v].x - graph.nodes[v].width / 2, options.marginX - 1e-9) << context;
    ASSERT_LE(drawing.centres[v].x + graph.nodes[v].width / 2, drawing.width - options.marginX + 1e-9) << context;
    ASSERT_GE(drawing.centres[v].y - graph.nodes[v].height / 2, options.marginY - 1e-9) << context;
    ASSERT_LE(drawing.centres[v].y + graph.nodes[v].height / 2, drawing.height - options.marginY + 1e-9) << context;
  }
}

TEST(LayeredLayout, RanksFollowEveryEdgeAndNodesOfARankNeverOverlap) {
  std::mt19937 random(4242);
  for (int round = 0; round < 60; ++round) {
    const int n = uniform(random, 2, round < 50 ? 60 : 600);
    const auto edges = round % 3 == 0 ? hubbedDag(random, n) : randomDag(random, n, uniform(random, 0, 2 * n), 1, 1);
    const LayeredGraph graph = layeredGraph(random, n, edges);
    const LayeredOptions options = diagramOptions();
    expectSoundDrawing(graph, options, pelorant::layout::layeredLayout(graph, options), "round " + std::to_string(round));
  }
}

TEST(LayeredLayout, DrawsLargeGraphsWhoseEdgesJoinAnyTwoNodes) {
  // The shape that once kept the ranking busy for minutes at this size: within the
  // limits, it must come out whole.
  std::mt19937 random(30000);
  const int n = 20000;
  const LayeredGraph graph = layeredGraph(random, n, randomDag(random, n, n * 13 / 10, 1, 1));
  const LayeredOptions options = diagramOptions();
  expectSoundDrawing(graph, options, pelorant::layout::layeredLayout(graph, options), "20000 nodes");
}

TEST(LayeredLayout, RoutesRunFromTheSourceBoxToTheTargetBox) {
  std::mt19937 random(31);
  const int n = 80;
  LayeredGraph graph = layeredGraph(random, n, randomDag(random, n, 140, 1, 1));
  graph.edges.push_back(graph.edges.front());                                       // a repeat
  graph.edges.push_back({graph.edges.front().target, graph.edges.front().source});  // closes a cycle
  const LayeredDrawing drawing = pelorant::layout::layeredLayout(graph, diagramOptions());
  auto onBoundary = [&](pelorant::Point p, int v) {
    const auto c = drawing.centres[v];
    const double w = graph.nodes[v].width / 2, h = graph.nodes[v].height / 2;
    const bool inside = std::fabs(p.x - c.x) <= w + 1.0 / 64 && std::fabs(p.y - c.y) <= h + 1.0 / 64;
    const bool onEdge = std::fabs(std::fabs(p.x - c.x) - w) < 1e-6 || std::fabs(std::fabs(p.y - c.y) - h) < 1e-6;
    return inside && onEdge;
  };
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const auto& route = drawing.routes[i];
    ASSERT_GE(route.size(), 2u);
    EXPECT_TRUE(onBoundary(route.front(), graph.edges[i].source)) << "edge " << i;
    EXPECT_TRUE(onBoundary(route.back(), graph.edges[i].target)) << "edge " << i;
  }
  // The repeat shares the first edge's route; the opposite edge runs it backwards.
  const auto& first = drawing.routes.front();
  const auto& repeat = drawing.routes[graph.edges.size() - 2];
  const auto& back = drawing.routes.back();
  ASSERT_EQ(repeat.size(), first.size());
  ASSERT_EQ(back.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(repeat[k].x, first[k].x);
    EXPECT_EQ(repeat[k].y, first[k].y);
    EXPECT_EQ(back[first.size() - 1 - k].x, first[k].x);
    EXPECT_EQ(back[first.size() - 1 - k].y, first[k].y);
  }
}

TEST(LayeredLayout, TurnsWithTheDirection) {
  std::mt19937 random(5);
  const int n = 40;
  const LayeredGraph graph = layeredGraph(random, n, randomDag(random, n, 60, 1, 1));
  LayeredGraph turnedGraph = graph;
  for (auto& node : turnedGraph.nodes) std::swap(node.width, node.height);

  const auto tb = pelorant::layout::layeredLayout(graph, diagramOptions(Direction::TopBottom));
  const auto bt = pelorant::layout::layeredLayout(graph, diagramOptions(Direction::BottomTop));
  const auto lr = pelorant::layout::layeredLayout(graph, diagramOptions(Direction::LeftRight));
  const auto rl = pelorant::layout::layeredLayout(graph, diagramOptions(Direction::RightLeft));
  // Left to right is top to bottom of the same graph with the boxes turned, mirrored in
  // the diagonal.
  const auto turnedTb = pelorant::layout::layeredLayout(turnedGraph, diagramOptions(Direction::TopBottom));
  EXPECT_EQ(lr.width, turnedTb.height);
  EXPECT_EQ(bt.width, tb.width);
  EXPECT_EQ(rl.width, lr.width);
  for (int v = 0; v < n; ++v) {
    EXPECT_EQ(bt.centres[v].x, tb.centres[v].x);
    EXPECT_DOUBLE_EQ(bt.centres[v].y, tb.height - tb.centres[v].y);
    EXPECT_EQ(lr.centres[v].x, turnedTb.centres[v].y);
    EXPECT_EQ(lr.centres[v].y, turnedTb.centres[v].x);
    EXPECT_DOUBLE_EQ(rl.centres[v].x, lr.width - lr.centres[v].x);
    EXPECT_EQ(rl.centres[v].y, lr.centres[v].y);
  }
}

TEST(LayeredLayout, IsDeterministic) {
  std::mt19937 random(8);
  const int n = 300;
  const LayeredGraph graph = layeredGraph(random, n, hubbedDag(random, n));
  const auto first = pelorant::layout::layeredLayout(graph, diagramOptions());
  const auto second = pelorant::layout::layeredLayout(graph, diagramOptions());
  for (int v = 0; v < n; ++v) {
    EXPECT_EQ(first.centres[v].x, second.centres[v].x);
    EXPECT_EQ(first.centres[v].y, second.centres[v].y);
  }
}

TEST(LayeredLayout, RefusesGraphsBeyondItsLimits) {
  // A chain of 2,000 nodes with every node also joined to the far end: the edges would
  // pass about two million ranks.
  LayeredGraph graph;
  const int n = 2000;
  graph.nodes.assign(n, {10, 10});
  for (int v = 0; v + 1 < n; ++v) graph.edges.push_back({v, v + 1});
  for (int v = 0; v + 2 < n; ++v) graph.edges.push_back({v, n - 1});
  try {
    pelorant::layout::layeredLayout(graph, LayeredOptions{});
    FAIL() << "expected too-large";
  } catch (const pelorant::EngineError& e) {
    EXPECT_EQ(e.code(), "too-large");
    EXPECT_NE(std::string(e.what()).find("ranks"), std::string::npos) << e.what();
  }
}

// Crossings counted pair by pair, straight from the definition.
std::int64_t crossingsByPairs(const pelorant::layout::ProperGraph& g, const pelorant::layout::Layers& layers) {
  const auto place = pelorant::layout::placesIn(layers, g.size);
  std::int64_t total = 0;
  for (std::size_t r = 0; r + 1 < layers.size(); ++r) {
    std::vector<std::tuple<int, int, int>> segments;
    for (const int v : layers[r]) {
      for (std::size_t k = 0; k < g.downs(v).size(); ++k) {
        segments.emplace_back(place[v], place[g.downs(v)[k]], g.downWeights(v)[k]);
      }
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      for (std::size_t j = i + 1; j < segments.size(); ++j) {
        const auto [a1, b1, w1] = segments[i];
        const auto [a2, b2, w2] = segments[j];
        if ((a1 < a2 && b1 > b2) || (a1 > a2 && b1 < b2)) total += static_cast<std::int64_t>(w1) * w2;
      }
    }
  }
  return total;
}

TEST(CrossingReduction, CountsLikeThePairwiseDefinitionAndKeepsEveryNodeInItsRank) {
  std::mt19937 random(12);
  for (int round = 0; round < 100; ++round) {
    // Three ranks of random width joined at random, with weights.
    pelorant::layout::ProperGraph g;
    std::vector<int> widths{uniform(random, 1, 8), uniform(random, 1, 8), uniform(random, 1, 8)};
    pelorant::layout::Layers layers(3);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < widths[r]; ++k) {
        layers[r].push_back(g.size++);
        g.rank.push_back(r);
      }
    }
    g.rankCount = 3;
    std::vector<pelorant::layout::ProperGraph::Segment> segments;
    std::set<std::pair<int, int>> seen;
    for (int k = uniform(random, 0, 20); k > 0; --k) {
      const int r = uniform(random, 0, 1);
      const int a = layers[r][uniform(random, 0, widths[r] - 1)], b = layers[r + 1][uniform(random, 0, widths[r + 1] - 1)];
      if (seen.insert({a, b}).second) segments.push_back({a, b, uniform(random, 1, 3)});
    }
    g.connect(segments);
    std::shuffle(layers[1].begin(), layers[1].end(), random);
    EXPECT_EQ(pelorant::layout::countCrossings(g, layers), crossingsByPairs(g, layers)) << "round " << round;
    const auto ordered = pelorant::layout::orderRanks(g);
    for (int r = 0; r < 3; ++r) {
      auto sorted = ordered[r];
      std::sort(sorted.begin(), sorted.end());
      auto expected = layers[r];
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected) << "every node keeps its rank";
    }
  }
}

TEST(CrossingReduction, LeavesNoNodeWhereAnotherPlaceInItsRankHasFewerCrossings) {
  // Sifting ends only when no node can move to a better place in its rank, and the order
  // it ends with is the one kept: every other place of every node is tried here. Six ranks
  // of random width joined at random with weights, large enough that the sweeps and
  // exchanges alone mostly leave such a move, with nodes of one, several or no segments on
  // each side.
  std::mt19937 random(29);
  for (int round = 0; round < 60; ++round) {
    pelorant::layout::ProperGraph g;
    pelorant::layout::Layers ranks(6);
    for (int r = 0; r < 6; ++r) {
      for (int k = uniform(random, 2, 15); k > 0; --k) {
        ranks[r].push_back(g.size++);
        g.rank.push_back(r);
      }
    }
    g.rankCount = 6;
    std::vector<pelorant::layout::ProperGraph::Segment> segments;
    std::set<std::pair<int, int>> seen;
    for (int k = uniform(random, 4, 150); k > 0; --k) {
      const int r = uniform(random, 0, 4);
      const int a = ranks[r][uniform(random, 0, static_cast<int>(ranks[r].size()) - 1)];
      const int b = ranks[r + 1][uniform(random, 0, static_cast<int>(ranks[r + 1].size()) - 1)];
      if (seen.insert({a, b}).second) segments.push_back({a, b, uniform(random, 1, 3)});
    }
    g.connect(segments);
    const auto ordered = pelorant::layout::orderRanks(g);
    // Counted by the fast count, which the test above holds to the pairwise definition.
    const std::int64_t crossings = pelorant::layout::countCrossings(g, ordered);
    ASSERT_EQ(crossings, crossingsByPairs(g, ordered));
    for (std::size_t r = 0; r < ordered.size(); ++r) {
      for (std::size_t from = 0; from < ordered[r].size(); ++from) {
        for (std::size_t to = 0; to < ordered[r].size(); ++to) {
          auto moved = ordered;
          auto& layer = moved[r];
          const int v = layer[from];
          layer.erase(layer.begin() + static_cast<std::ptrdiff_t>(from));
          layer.insert(layer.begin() + static_cast<std::ptrdiff_t>(to), v);
          ASSERT_GE(pelorant::layout::countCrossings(g, moved), crossings)
              << "round " << round << ": node " << v << " of rank " << r << " moved from place " << from << " to " << to;
        }
      }
    }
  }
}

// Do two edges between the same neighbouring ranks cross in the drawing?
std::size_t drawnCrossings(const LayeredGraph& graph, const LayeredDrawing& drawing) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    for (std::size_t j = i + 1; j < graph.edges.size(); ++j) {
      const auto &a = graph.edges[i], &b = graph.edges[j];
      if (drawing.ranks[a.source] != drawing.ranks[b.source]) continue;
      const double top = drawing.centres[a.source].x - drawing.centres[b.source].x;
      const double bottom = drawing.centres[a.target].x - drawing.centres[b.target].x;
      count += (top < 0 && bottom > 0) || (top > 0 && bottom < 0) ? 1 : 0;
    }
  }
  return count;
}

TEST(CrossingReduction, UntanglesGraphsThatCanBeDrawnWithoutCrossings) {
  std::mt19937 random(3);
  // Zigzag paths between two ranks, numbered so that the first order crosses: top nodes
  // 0..k-1, bottom nodes k..2k-1, path i running top(i) - bottom(i) - top(i + 1) - ...
  for (const int k : {4, 9, 16}) {
    LayeredGraph graph;
    graph.nodes.assign(2 * static_cast<std::size_t>(k), {50, 30});
    std::vector<int> top(k), bottom(k);
    for (int i = 0; i < k; ++i) top[i] = i, bottom[i] = k + i;
    std::shuffle(top.begin(), top.end(), random);
    std::shuffle(bottom.begin(), bottom.end(), random);
    for (int i = 0; i < k; ++i) {
      graph.edges.push_back({top[i], bottom[i]});
      if (i % 4 != 3 && i + 1 < k) graph.edges.push_back({top[i + 1], bottom[i]});
    }
    const auto drawing = pelorant::layout::layeredLayout(graph, LayeredOptions{});
    EXPECT_EQ(drawnCrossings(graph, drawing), 0u) << k << " top nodes";
  }
  // A binary tree of depth 5, numbered at random.
  LayeredGraph tree;
  const int n = 63;
  tree.nodes.assign(n, {50, 30});
  std::vector<int> label(n);
  for (int i = 0; i < n; ++i) label[i] = i;
  std::shuffle(label.begin() + 1, label.end(), random);
  for (int v = 1; v < n; ++v) tree.edges.push_back({label[(v - 1) / 2], label[v]});
  EXPECT_EQ(drawnCrossings(tree, pelorant::layout::layeredLayout(tree, LayeredOptions{})), 0u);
}

}  // namespace
