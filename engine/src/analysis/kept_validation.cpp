/*
 * Keeps validation findings current by redoing only the nodes a renewal touched and splicing their
 * findings in among the old ones. update() compares the graph's serial, renewal counts and the
 * mode with those it last saw, then either does nothing, runs findAgain() on a sorted set of
 * nodes, or runs findAll(). In each slot k, the findings in result_, owners_[k] and lists_[k].ends
 * run in parallel, entry for entry, with owners ascending, and the splice relies on this. The
 * counters are stored last, because findAgain() still compares against the old ones.
 */
#include "analysis/kept_validation.hpp"

#include "analysis/report.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace pelorant {

namespace {

// update() reads this slot of owners_ too, to get from a component finding to its node. It must
// differ from the numbers of the other lists.
constexpr std::size_t kComponentReferences = 2;

// The lists of findings about single nodes: their place in the kept arrays, their member
// name in the validation object, and the list.
template <typename Visit>
void eachNodeList(Visit visit) {
  // The numbers 0 to 6 fill the kNodeLists slots of owners_ and lists_. Each name must be one that
  // toJson() writes for a whole result, or findAll() throws.
  visit(0, "datapointSourceIssues", &ValidationResult::datapointSources);
  visit(1, "transformIssues", &ValidationResult::transforms);
  visit(kComponentReferences, "componentReferenceIssues", &ValidationResult::componentReferences);
  visit(3, "typeMismatches", &ValidationResult::typeMismatches);
  visit(4, "workflowIssues", &ValidationResult::workflows);
  visit(5, "orphanIssues", &ValidationResult::orphans);
  visit(6, "tbdIssues", &ValidationResult::tbd);
}

template <typename F>
void appendEntry(KeptValidation::ListText& list, const F& finding, JsonAllocator& allocator) {
  // No separator is added here: `ends` alone tells where one entry stops and the next begins.
  appendJson(toJson(finding, allocator), list.text);
  list.ends.push_back(list.text.size());
}

}  // namespace

void KeptValidation::update(const FlowGraph& graph, EditorMode mode) {
  // A reshaping already seen does not matter: with renewals_ at 3, a reshapedAt() of 2 still
  // allows the short way, while 5 calls for findAll().
  const bool follows = serial_ == graph.serial() && mode_ == mode && graph.reshapedAt() <= renewals_;
  if (!follows) {
    findAll(graph, mode);
  } else if (graph.renewals() != renewals_) {
    // The nodes read again (or appended) and their neighbours, in node order.
    std::vector<std::uint32_t> nodes;
    const auto count = graph.nodes().size();
    // worst_ has one slot for each node of the last update, so its size is the old node count.
    if (worst_.size() < count) {
      // Appended nodes: a component that named one of their ids named no node before.
      std::vector<std::string_view> fresh;
      for (std::size_t i = worst_.size(); i < count; ++i) fresh.push_back(graph.nodes()[i].id);
      std::sort(fresh.begin(), fresh.end());
      const auto isFresh = [&](const std::string& id) {
        return std::binary_search(fresh.begin(), fresh.end(), std::string_view(id));
      };
      const auto& references = result_.componentReferences;
      // The neighbour search below cannot reach these components: renewNodes() refuses an appended
      // node whose id already ends an edge.
      for (std::size_t j = 0; j < references.size(); ++j) {
        const auto& named = references[j].invalidRefs;
        if (std::any_of(named.begin(), named.end(), isFresh)) nodes.push_back(owners_[kComponentReferences][j]);
      }
      worst_.resize(count, Severity{});
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      // Several renewals can be caught up at once: with 4 seen and the graph at 6, the nodes last
      // read at 5 or 6 are taken.
      if (graph.renewedAt(i) <= renewals_) continue;
      nodes.push_back(i);
      const FlowGraph::Vertex v = graph.nodes()[i].vertex;
      for (const auto near : {graph.sourcesOf(v), graph.targetsOf(v)}) {
        for (const FlowGraph::Vertex n : near) {
          // Vertices from count on stand for ids that no node carries, so there is no node to
          // check.
          if (n < count) nodes.push_back(n);
        }
      }
    }
    // The splice needs ascending nodes without repeats, or a node's fresh findings would go in
    // twice: {7, 3, 7} becomes {3, 7}.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    try {
      findAgain(graph, nodes);
    } catch (...) {
      serial_ = 0;  // half spliced: find everything next time
      throw;
    }
  }
  serial_ = graph.serial();
  renewals_ = graph.renewals();
  mode_ = mode;
}

void KeptValidation::findAll(const FlowGraph& graph, EditorMode mode) {
  result_ = validate(graph, mode);
  worst_.assign(graph.nodes().size(), Severity{});
  // Nodes without an entry keep Severity{}, which findAgain() reads as nothing to report.
  for (const auto& [id, severity] : result_.nodeSeverities) worst_[graph.nodeVertex(id)] = severity;
  JsonTree scratch;
  const Json whole = toJson(result_, scratch.GetAllocator());
  eachNodeList([&](std::size_t k, std::string_view name, auto list) {
    ListText& text = lists_[k];
    text = ListText{name, {}, {}};
    const Json* written = member(whole, name);
    if (written == nullptr) throw EngineError(errc::kInternal, "the validation has no list " + std::string(name));
    text.ends = writeJsonEntries(*written, text.text);
    owners_[k].clear();
    for (const auto& finding : result_.*list) owners_[k].push_back(graph.nodeVertex(finding.nodeId));
  });
}

void KeptValidation::findAgain(const FlowGraph& graph, const std::vector<std::uint32_t>& nodes) {
  ValidationParts parts(graph, mode_);
  std::vector<NodeFindings> fresh;
  fresh.reserve(nodes.size());
  for (const std::uint32_t node : nodes) {
    fresh.push_back(parts.aboutNode(node));
    worst_[node] = fresh.back().worst;
  }

  // Each list again in node order: the kept entries of the other nodes, the fresh ones of
  // these.
  JsonTree scratch;
  // With owners {2, 5, 5, 9} and nodes {5}, the entry of 2 is kept, both entries of 5 are dropped,
  // the fresh findings of 5 take their place, and the last keepUntil() brings over the entry of 9.
  eachNodeList([&](std::size_t k, std::string_view, auto member) {
    auto& list = result_.*member;
    std::vector<std::uint32_t>& owners = owners_[k];
    ListText& text = lists_[k];
    std::remove_reference_t<decltype(list)> nextList;
    std::vector<std::uint32_t> nextOwners;
    ListText next{text.name, {}, {}};
    nextList.reserve(list.size() + nodes.size());
    nextOwners.reserve(list.size() + nodes.size());
    next.text.reserve(text.text.size() + 1024);
    next.ends.reserve(list.size() + nodes.size());
    std::size_t j = 0;
    const auto keepUntil = [&](std::uint32_t node) {
      for (; j < list.size() && owners[j] < node; ++j) {
        // With ends {40, 95}, entry 1 is the 55 bytes from 40. Its text is copied unchanged, but
        // its end is taken anew, since the entries before it may have changed length.
        const std::size_t start = j == 0 ? 0 : text.ends[j - 1];
        next.text.append(text.text, start, text.ends[j] - start);
        next.ends.push_back(next.text.size());
        nextList.push_back(std::move(list[j]));
        nextOwners.push_back(owners[j]);
      }
    };
    for (std::size_t a = 0; a < nodes.size(); ++a) {
      keepUntil(nodes[a]);
      while (j < list.size() && owners[j] == nodes[a]) ++j;
      for (auto& finding : fresh[a].findings.*member) {
        appendEntry(next, finding, scratch.GetAllocator());
        nextList.push_back(std::move(finding));
        nextOwners.push_back(nodes[a]);
      }
    }
    // Above every node number, so this takes all entries left after the last node.
    keepUntil(UINT32_MAX);
    list = std::move(nextList);
    owners = std::move(nextOwners);
    text = std::move(next);
  });

  // The cycles are those of the edges and the workflow steps, which stay: only the names of
  // the nodes read again change.
  for (Cycle& cycle : result_.cycles) {
    // The size test keeps out vertices that are not nodes, for which renewedAt() has no entry.
    const auto renewed = [&](FlowGraph::Vertex v) { return v < worst_.size() && graph.renewedAt(v) > renewals_; };
    if (std::any_of(cycle.vertices.begin(), cycle.vertices.end(), renewed)) nameCycle(cycle, graph);
  }
  ValidationResult rest = parts.rest(false);
  result_.screens = std::move(rest.screens);
  result_.duplicateLabels = std::move(rest.duplicateLabels);
  // Cleared before tally(), so that no count of the earlier findings remains.
  result_.total = result_.errorCount = result_.warningCount = result_.infoCount = 0;
  tally(result_);
  result_.nodeSeverities.clear();
  for (std::size_t i = 0; i < worst_.size(); ++i) {
    if (worst_[i] != Severity{}) result_.nodeSeverities.emplace_back(graph.nodes()[i].id, worst_[i]);
  }
}

}  // namespace pelorant
