/*
 * Checks a flow graph against the validation rules and collects typed findings, each with a
 * severity set by its rule and the editor mode. All rules write into one shared result and into a
 * table of the worst severity per vertex. A full validation runs the rules about single nodes,
 * then cycles, screens and duplicate labels, and adds up the totals last. The same rules can also
 * be run in parts, one node at a time plus the rules about the whole document; each part hands
 * over the shared result and leaves a fresh one behind, and its totals are not yet added up.
 */
#include "analysis/validation.hpp"

#include "support/text.hpp"

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pelorant {

// Hint shares the final return, so a value outside the enumerators also reads as "hint" and the
// function always returns a name.
std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
    case Severity::Hint:
      break;
  }
  return "hint";
}

// The rule's number is its index in kRules, so the table must keep the order of the enumerators.
std::string_view ruleId(Rule rule) { return kRules[static_cast<std::size_t>(rule)].id; }

// Design mode turns every rule into a hint; in other modes the table's strict severity applies.
Severity severityOf(Rule rule, EditorMode mode) {
  return mode == EditorMode::Design ? Severity::Hint : kRules[static_cast<std::size_t>(rule)].strict;
}

namespace {

using Node = FlowGraph::Node;
using Vertex = FlowGraph::Vertex;

// The kinds of node a data point's `source` should be fed by.
std::span<const std::string_view> expectedSourceKinds(std::string_view source) {
  // The arrays are static so that the returned span stays valid after the call. Their order
  // matters: the suggestions propose the first kind, so "retrieved" leads to a table.
  static constexpr std::string_view kCaptured[] = {"screen", "component"};
  static constexpr std::string_view kRetrieved[] = {"table", "transform", "component"};
  static constexpr std::string_view kInferred[] = {"transform"};
  if (source == "captured") return kCaptured;
  if (source == "retrieved") return kRetrieved;
  if (source == "inferred") return kInferred;
  // An unrecognised source expects nothing, so a data point with exactly one source then always
  // gets a WrongSourceType finding with no expected kinds.
  return {};
}

}  // namespace

// Holds the rules and the state they fill. It keeps a reference to the graph, which must outlive
// it, and is used either for one full run or for separate parts.
class ValidationParts::Rules {
 public:
  Rules(const FlowGraph& graph, EditorMode mode)
      : graph_(graph), mode_(mode), worst_(graph.vertexCount(), Severity{}) {
    result_.mode = mode;
  }

  // Moves the result out, so it is meant to be called once. The aggregation comes last because it
  // reads every list and the worst severities that the other steps have filled.
  ValidationResult run() {
    // The rules about one node fill their own lists, so node by node every list is in
    // node order.
    for (std::size_t i = 0; i < graph_.nodes().size(); ++i) aboutNode(i);
    cycles();
    screens();
    duplicateLabels();
    aggregate();
    return std::move(result_);
  }

  // Runs the rules for one node and takes away everything they left, so calls do not depend on
  // each other's order. `i` is the node's index in the graph's node list.
  NodeFindings findingsAbout(std::size_t i) {
    aboutNode(i);
    NodeFindings out;
    out.findings = std::exchange(result_, ValidationResult{});
    // A newly made result carries the default mode, so the mode is written both to the result
    // handed out and to the one kept for the next call.
    out.findings.mode = result_.mode = mode_;
    const Vertex v = graph_.nodes()[i].vertex;
    // Resetting the entry matters when two nodes share an id and thus a vertex: the second would
    // otherwise inherit the severity of the first.
    out.worst = std::exchange(worst_[v], Severity{});
    return out;
  }

  // Covers the rules that need the whole document. With `withCycles` false the search is skipped
  // and the returned part says nothing about cycles.
  ValidationResult rest(bool withCycles) {
    if (withCycles) cycles();
    screens();
    duplicateLabels();
    return std::exchange(result_, ValidationResult{});
  }

 private:
  // The rules that read a node, its neighbours and the ids it names.
  void aboutNode(std::size_t i) {
    const Node& node = graph_.nodes()[i];
    // Workflow rules come before the member test, so they apply to a workflow that is itself a
    // member. The remaining rules pass members over.
    if (node.isWorkflow()) workflow(node);
    if (node.member) return;
    if (node.kind == NodeKind::Datapoint) {
      datapointSource(node);
      typeMismatch(node, i);
    } else if (node.kind == NodeKind::Transform && !node.isWorkflow()) {
      transform(node);
    } else if (node.kind == NodeKind::Component) {
      componentReferences(node);
    }
    orphan(node);
    tbd(node);
  }

  template <typename F>
  F& add(std::vector<F>& list, Rule rule, const Node* node = nullptr) {
    // The reference is good until the next finding is added to the same list, so callers fill in
    // the extra fields at once.
    F& finding = list.emplace_back();
    finding.rule = rule;
    finding.severity = severityOf(rule, mode_);
    // Findings about a node need a non-null `node`. Cycles and screens take the other path and
    // leave the pointer unused.
    if constexpr (std::is_base_of_v<NodeFinding, F>) {
      // Every finding about a node marks it.
      finding.nodeId = node->id;
      finding.label = node->label;
      // Taking the maximum relies on the severities being numbered in rising order, with
      // Severity{} below them all.
      worst_[node->vertex] = std::max(worst_[node->vertex], finding.severity);
    }
    return finding;
  }

  // No source, several sources and one source of the wrong kind are exclusive, so a data point
  // gets at most one of these findings. A "captured" data point fed by a single table expects a
  // screen or component, so it gets WrongSourceType with "table" as the actual kind.
  void datapointSource(const Node& node) {
    const auto sources = graph_.sourcesOf(node.vertex);
    std::vector<std::string_view> actual;
    Rule rule;
    if (sources.empty()) {
      rule = Rule::MissingSource;
    } else if (sources.size() > 1) {
      rule = Rule::MultipleSources;
      for (const Vertex s : sources) {
        if (const Node* from = graph_.scopedAt(s)) actual.push_back(from->type);
      }
    } else {
      const Node* from = graph_.scopedAt(sources.front());
      const auto expected = expectedSourceKinds(node.source);
      // A single source that is out of scope yields no node here and is not accepted; the finding
      // then has no actual kinds.
      if (from != nullptr && std::find(expected.begin(), expected.end(), from->type) != expected.end()) return;
      rule = Rule::WrongSourceType;
      if (from != nullptr) actual.push_back(from->type);
    }
    SourceFinding& finding = add(result_.datapointSources, rule, &node);
    finding.source = node.source;
    finding.expectedKinds = expectedSourceKinds(finding.source);
    finding.actualKinds = std::move(actual);
  }

  // The two checks are independent, so a transform with no edges gets both findings.
  void transform(const Node& node) {
    if (graph_.sourcesOf(node.vertex).empty()) {
      add(result_.transforms, Rule::NoInputs, &node).transformType = node.subtype;
    }
    if (graph_.targetsOf(node.vertex).empty()) {
      add(result_.transforms, Rule::NoOutputs, &node).transformType = node.subtype;
    }
  }

  // The entries of a component's id list that name no in-scope node.
  std::vector<std::string> invalidReferences(const Node& node, std::string_view key) const {
    std::vector<std::string> invalid;
    const Json* ids = member(*node.data, key);
    if (ids == nullptr || !ids->IsArray()) return invalid;
    // Entries are checked one by one, so a bad id that is listed twice is reported twice. An entry
    // that is not a string cannot name a node and is shown as its JSON text.
    for (const Json& id : ids->GetArray()) {
      if (!id.IsString()) {
        invalid.push_back(writeJson(id));
      } else if (const Vertex v = graph_.nodeVertex(view(id)); v == FlowGraph::kNoVertex || !graph_.scopedAt(v)) {
        invalid.emplace_back(view(id));
      }
    }
    return invalid;
  }

  void componentReferences(const Node& node) {
    // Each list yields at most one finding, which carries all of that list's bad entries.
    for (const auto& [key, rule] : {std::pair{"captures", Rule::InvalidCaptureReference},
                                    std::pair{"displays", Rule::InvalidDisplayReference}}) {
      auto invalid = invalidReferences(node, key);
      if (!invalid.empty()) add(result_.componentReferences, rule, &node).invalidRefs = std::move(invalid);
    }
    const auto isDatapoint = [&](Vertex v) {
      const Node* other = graph_.scopedAt(v);
      return other != nullptr && other->kind == NodeKind::Datapoint;
    };
    const auto in = graph_.sourcesOf(node.vertex);
    const auto out = graph_.targetsOf(node.vertex);
    // One data point on either side is enough. This looks at the neighbours in the graph and not
    // at the ids in the two lists above, so a component can have valid references and still be
    // reported.
    if (std::none_of(in.begin(), in.end(), isDatapoint) && std::none_of(out.begin(), out.end(), isDatapoint)) {
      add(result_.componentReferences, Rule::ComponentNoDatapoints, &node);
    }
  }

  // Compares a retrieved data point with the column of the same name in each table that feeds it.
  // Names are compared folded, so "Price" matches a column " price ". `i` must be the index of
  // `node`, since the folded label is looked up by it.
  void typeMismatch(const Node& node, std::size_t i) {
    if (node.source != "retrieved") return;
    if (node.label.empty()) return;  // an unnamed data point matches no column
    const std::string& label = graph_.foldedLabel(i);
    const std::string_view dataType = node.subtype;
    // Every source table is checked separately, so a data point fed by two tables can get two
    // findings.
    for (const Vertex s : graph_.sourcesOf(node.vertex)) {
      const Node* table = graph_.scopedAt(s);
      if (table == nullptr || table->kind != NodeKind::Table) continue;
      const Json* columns = member(*table->data, "columns");
      if (columns == nullptr || !columns->IsArray()) continue;
      for (const Json& column : columns->GetArray()) {
        const std::string_view name = stringOr(column, "name", {});
        if (!column.IsObject() || foldLabel(name) != label) continue;
        const std::string_view type = stringOr(column, "type", {});
        // A type still marked "tbd" on either side is not a contradiction; the tbd rule reports it
        // instead.
        if (type != dataType && type != "tbd" && dataType != "tbd") {
          TypeMismatch& finding = add(result_.typeMismatches, Rule::TypeMismatch, &node);
          finding.dataType = dataType;
          finding.tableId = table->id;
          finding.tableLabel = table->label;
          finding.columnName = name;
          finding.columnType = type;
        }
        break;  // only the first matching column counts
      }
    }
  }

  // Depth-first from every in-scope node in node order, along all edges; each edge back to
  // a node on the current path closes one cycle. Iterative, so long chains cannot exhaust
  // the stack.
  //
  // A cycle is the search path from the node an edge leads back to down to the node that
  // edge leaves, so the same nodes (the cycles' identity) can only come round again through
  // a repeated edge between the same two nodes: the pair of them names the cycle. Every
  // cycle is counted in time linear in the document; only the first few are written out.
  void cycles() {
    const std::size_t count = graph_.vertexCount();
    // kOnPath marks the vertices on the current path and kDone those whose outgoing edges have all
    // been followed. An edge to a finished vertex is passed over.
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<std::uint32_t> pathIndex(count, 0);
    std::vector<Vertex> path;
    std::vector<std::size_t> cursor;  // the next outgoing edge of each vertex on the path
    std::unordered_set<std::uint64_t> seen;  // (first node, last node) of each cycle
    // `path` and `cursor` grow and shrink together, and pathIndex records where a vertex stands so
    // that a cycle can be cut out of the path without a search.
    const auto enter = [&](Vertex v) {
      state[v] = kOnPath;
      pathIndex[v] = static_cast<std::uint32_t>(path.size());
      path.push_back(v);
      cursor.push_back(0);
    };
    for (const Node& root : graph_.nodes()) {
      // Members do not start a search. A vertex already reached from an earlier root is skipped,
      // so each vertex is entered once.
      if (root.member || state[root.vertex] != kUnseen) continue;
      enter(root.vertex);
      while (!path.empty()) {
        const Vertex v = path.back();
        const auto targets = graph_.targetsOf(v);
        if (cursor.back() == targets.size()) {
          state[v] = kDone;
          path.pop_back();
          cursor.pop_back();
          continue;
        }
        // The cursor is advanced before enter() pushes a new one, because after that push the back
        // of the list belongs to the next vertex.
        const Vertex next = targets[cursor.back()++];
        if (state[next] == kUnseen) {
          // The key holds the first vertex in the upper 32 bits and the last in the lower. With
          // edges A to B, B to C and C to A, the path is A, B, C when C's edge meets A at index 0,
          // so the cycle is A, B, C under the key (A, C). A second edge from C to A finds that key
          // and is not counted again.
          enter(next);
        } else if (state[next] == kOnPath && seen.insert(std::uint64_t{next} << 32 | v).second) {
          closeCycle(std::span<const Vertex>(path).subspan(pathIndex[next]));
        }
      }
    }
  }

  void closeCycle(std::span<const Vertex> loop) {
    // Counts before the limit is tested, so the total stays exact when the list is full.
    ++result_.cycleCount;
    if (result_.cycles.size() == kMostListedCycles) return;
    Cycle& cycle = add(result_.cycles, Rule::CircularDependency);
    // The full length is kept even when the vertices below are cut to the first few. They are
    // copied because `loop` is a view of the search path, which goes on changing.
    cycle.nodeCount = loop.size();
    const auto listed = loop.first(std::min(loop.size(), kMostCycleNodes));
    cycle.vertices.assign(listed.begin(), listed.end());
    nameCycle(cycle, graph_);
  }

  // A missing, malformed or empty member list gives one finding and ends the check. After that the
  // checks are independent, and one workflow can fail several of them.
  void workflow(const Node& node) {
    const Json* members = member(*node.data, "members");
    if (members == nullptr || !members->IsArray() || members->Empty()) {
      add(result_.workflows, Rule::EmptyWorkflow, &node);
      return;
    }
    const auto steps = members->GetArray();
    // Empty lists have already returned, so this means exactly one member, which is why the text
    // can use the singular.
    if (steps.Size() < 2) {
      add(result_.workflows, Rule::InsufficientWorkflowMembers, &node).detail =
          "Workflow has only " + std::to_string(steps.Size()) + " member (need at least 2)";
    }
    if (graph_.targetsOf(node.vertex).empty()) {
      add(result_.workflows, Rule::WorkflowNoOutputs, &node).detail = "Workflow has no output connections";
    }
    const auto quotedName = [](const Json& step) { return "Member \"" + std::string(stringOr(step, "name", {})) + "\""; };
    // Each step with a missing transform gets its own finding; a step that names no transform is
    // passed over. The nesting check has a loop of its own, so all findings about missing
    // transforms come before those about nested workflows.
    for (const Json& step : steps) {
      const auto id = memberTransformId(step);
      if (id && graph_.nodeVertex(*id) == FlowGraph::kNoVertex) {
        add(result_.workflows, Rule::DanglingMemberReference, &node).detail =
            quotedName(step) + " references missing transform " + std::string(*id);
      }
    }
    for (const Json& step : steps) {
      const auto id = memberTransformId(step);
      const Node* target = id ? graph_.nodeAt(graph_.nodeVertex(*id)) : nullptr;
      if (target != nullptr && target->isWorkflow()) {
        add(result_.workflows, Rule::NestedWorkflow, &node).detail =
            quotedName(step) + " is itself a workflow (nesting not supported)";
      }
    }
  }

  void orphan(const Node& node) {
    if (node.kind == NodeKind::Image || node.kind == NodeKind::Screen) return;
    if (graph_.connected(node.vertex)) return;
    OrphanFinding& finding = add(result_.orphans, Rule::OrphanNode, &node);
    // The placeholder changes the finding alone; the node keeps its empty label.
    if (finding.label.empty()) finding.label = "Untitled";
    finding.kind = node.type.empty() ? std::string_view("unknown") : node.type;
  }

  // A data point gives at most one finding, a table one for each column still marked "tbd".
  void tbd(const Node& node) {
    if (node.kind == NodeKind::Datapoint && node.subtype == "tbd") {
      add(result_.tbd, Rule::DatapointTbdType, &node).detail = "DataPoint type is TBD";
    } else if (node.kind == NodeKind::Table) {
      const Json* columns = member(*node.data, "columns");
      if (columns == nullptr || !columns->IsArray()) return;
      for (const Json& column : columns->GetArray()) {
        if (stringOr(column, "type", {}) != "tbd") continue;
        add(result_.tbd, Rule::TableColumnTbd, &node).detail =
            "Column \"" + std::string(stringOr(column, "name", {})) + "\" has type TBD";
      }
    }
  }

  void screens() {
    for (const ScreenRef screen : graph_.document().screens()) {
      // A screen counts as empty when it has no regions; one whose regions hold no elements is not
      // reported here. These findings belong to no node, so they do not affect the node
      // severities.
      if (screen.regionCount() > 0) continue;
      ScreenFinding& finding = add(result_.screens, Rule::EmptyScreen);
      finding.screenId = screen.id();
      finding.name = screen.name();
    }
  }

  void duplicateLabels() {
    // kind + NUL + folded label -> the group's place in the list
    std::unordered_map<std::string, std::size_t> groups;
    std::vector<DuplicateLabel> all;
    // Only a label some other node has can make a group.
    const std::vector<bool>& shared = graph_.labelsShared();
    for (std::size_t i = 0; i < graph_.nodes().size(); ++i) {
      if (!shared[i]) continue;
      const Node& node = graph_.nodes()[i];
      const std::string& folded = graph_.foldedLabel(i);
      std::string key;
      key.reserve(node.type.size() + 1 + folded.size());
      // The NUL keeps the two parts of the key apart. Without it, kind "ab" with label "c" and
      // kind "a" with label "bc" would fall into one group.
      key.append(node.type).push_back('\0');
      key.append(folded);
      const auto [it, added] = groups.emplace(std::move(key), all.size());
      if (added) {
        // The label shown is spelled as in the group's first node. The group is built in a local
        // list and not in the result, because it may turn out to have one node.
        DuplicateLabel& group = all.emplace_back();
        group.rule = Rule::DuplicateLabel;
        group.severity = severityOf(Rule::DuplicateLabel, mode_);
        group.kind = node.type;
        group.label = node.label;
      }
      all[it->second].nodeIds.push_back(node.id);
    }
    for (auto& group : all) {
      // Sharing is judged by label alone, while groups also go by kind. A table and a data point
      // both called "Price" get this far as two groups of one and are dropped.
      if (group.nodeIds.size() >= 2) result_.duplicateLabels.push_back(std::move(group));
    }
  }

  void aggregate() {
    // The totals cover all the lists, so every rule must have run by now.
    tally(result_);
    for (const Node& node : graph_.nodes()) {
      // Nodes sharing an id share a vertex; the first of them answers for it.
      if (&node != graph_.nodeAt(node.vertex)) continue;
      // Nodes without a finding are left out of the list.
      if (worst_[node.vertex] != Severity{}) result_.nodeSeverities.emplace_back(node.id, worst_[node.vertex]);
    }
  }

  const FlowGraph& graph_;
  EditorMode mode_;
  ValidationResult result_;
  std::vector<Severity> worst_;  // per vertex, Severity{} for none
};

// The temporary owns the rules, and the result is moved out before it is destroyed.
ValidationResult validate(const FlowGraph& graph, EditorMode mode) { return ValidationParts(graph, mode).rules_->run(); }

ValidationParts::ValidationParts(const FlowGraph& graph, EditorMode mode)
    : rules_(std::make_unique<Rules>(graph, mode)) {}
// Defined here because Rules is complete only in this file, and unique_ptr needs the complete type
// to destroy it.
ValidationParts::~ValidationParts() = default;
NodeFindings ValidationParts::aboutNode(std::size_t node) { return rules_->findingsAbout(node); }
ValidationResult ValidationParts::rest(bool cycles) { return rules_->rest(cycles); }

// Rebuilds the ids and labels from the vertices, clearing the old ones first, so it can be
// repeated on the same cycle. The vertices must be numbers of the graph passed in.
void nameCycle(Cycle& cycle, const FlowGraph& graph) {
  cycle.nodeIds.clear();
  cycle.labels.clear();
  cycle.nodeIds.reserve(cycle.vertices.size() + 1);
  cycle.labels.reserve(cycle.vertices.size() + 1);
  const auto append = [&](Vertex v) {
    cycle.nodeIds.push_back(graph.vertexId(v));
    const Node* node = graph.scopedAt(v);
    // Covers both a vertex without an in-scope node and a node without a label, so the two lists
    // stay equal in length.
    cycle.labels.push_back(node != nullptr && !node->label.empty() ? node->label : "Unknown");
  };
  for (const Vertex v : cycle.vertices) append(v);
  // The first vertex is repeated to show the loop closing: vertices A, B, C give the ids A, B, C,
  // A. The test is needed because front() on an empty vector is undefined.
  if (!cycle.vertices.empty()) append(cycle.vertices.front());
}

// Adds to the counts already in the result, so it must run once, on counts that start at zero. The
// number of cycles must not be below the number listed, or the unsigned subtraction would wrap.
// With 12 cycles found and 10 listed, 2 are added in one go and the other 10 through the list.
void tally(ValidationResult& result) {
  const auto count = [&](Severity severity, std::size_t n) {
    // Hints have no counter of their own, so the total can exceed the sum of the three others.
    result.total += n;
    if (severity == Severity::Error) result.errorCount += n;
    if (severity == Severity::Warning) result.warningCount += n;
    if (severity == Severity::Info) result.infoCount += n;
  };
  const auto each = [&](const auto& list) {
    for (const auto& finding : list) count(finding.severity, 1);
  };
  // Cycles beyond the listed ones are findings all the same.
  count(severityOf(Rule::CircularDependency, result.mode), result.cycleCount - result.cycles.size());
  each(result.datapointSources);
  each(result.transforms);
  each(result.componentReferences);
  each(result.typeMismatches);
  each(result.cycles);
  each(result.workflows);
  each(result.orphans);
  each(result.tbd);
  each(result.screens);
  each(result.duplicateLabels);
}

}  // namespace pelorant
