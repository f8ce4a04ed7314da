/*
 * Walks a diagram against its edges from one transform and turns what it finds into a flow chart
 * in JSON. upstreamTrace gathers the nodes, edges and possible starting places into a Trace;
 * traceSummary puts that Trace into one line, and deriveTree reads it to lay out a single chain of
 * checks and steps, with failure outcomes hanging off it. The chain follows diagram order, not the
 * direction of the edges. TreeBuilder holds the growing lists and hands out the ids that tie edges
 * to nodes, so a node has to be made before an edge can name it.
 */
#include "analysis/decision_tree.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

// The result is a view of either the node's label or `fallback`, so a fallback must outlive it;
// the callers here pass literals.
std::string_view labelOr(NodeRef node, std::string_view fallback) {
  const std::string_view label = node.label();
  return label.empty() ? fallback : label;
}

bool isCaptured(NodeRef node) { return node.is(NodeKind::Datapoint) && node.source() == "captured"; }

// A decision's condition: the data point's first constraint, else "Is <label> valid?".
std::string conditionOf(NodeRef node, std::string_view label) {
  // Only the first constraint is looked at: if it is missing, not a string or empty, the question
  // is used even when later ones have text. Emptiness is tested before [0] because RapidJSON does
  // not allow indexing past the end.
  const Json* constraints = member(node.data(), "constraints");
  if (constraints != nullptr && constraints->IsArray() && !constraints->Empty() && (*constraints)[0].IsString() &&
      (*constraints)[0].GetStringLength() > 0) {
    return std::string(view((*constraints)[0]));
  }
  return "Is " + std::string(label) + " valid?";
}

// Tree nodes and edges numbered from 1, each list its own counter.
class TreeBuilder {
 public:
  explicit TreeBuilder(JsonAllocator& a) : a_(a), nodes_(rapidjson::kArrayType), edges_(rapidjson::kArrayType) {}

  // An optional left unset leaves its member out of the JSON instead of writing null. Callers name
  // the fields in the order declared here, as C++ requires, so reordering them breaks those calls.
  struct Fields {
    std::string_view type = {};
    std::string_view label = {};
    std::optional<std::string> description = {};
    std::optional<std::string> condition = {};
    std::optional<std::string_view> outcome = {};
    std::optional<std::string_view> source = {};
  };

  std::string node(const Fields& f) {
    std::string id = "dt-node-" + std::to_string(++nodeCount_);
    Json node(rapidjson::kObjectType);
    node.AddMember("id", jsonString(id, a_), a_);
    node.AddMember("type", jsonString(f.type, a_), a_);
    node.AddMember("label", jsonString(f.label, a_), a_);
    if (f.description) node.AddMember("description", jsonString(*f.description, a_), a_);
    if (f.condition) node.AddMember("condition", jsonString(*f.condition, a_), a_);
    if (f.outcome) node.AddMember("outcome", jsonString(*f.outcome, a_), a_);
    if (f.source) node.AddMember("sourceNodeId", jsonString(*f.source, a_), a_);
    // PushBack moves the value out of `node`, so the id is kept in its own string for the caller
    // to link edges with.
    nodes_.PushBack(node, a_);
    return id;
  }

  void edge(const std::string& source, const std::string& target, std::optional<std::string_view> label,
            std::optional<bool> isDefault = std::nullopt) {
    Json edge(rapidjson::kObjectType);
    edge.AddMember("id", jsonString("dt-edge-" + std::to_string(++edgeCount_), a_), a_);
    edge.AddMember("source", jsonString(source, a_), a_);
    edge.AddMember("target", jsonString(target, a_), a_);
    if (label) edge.AddMember("label", jsonString(*label, a_), a_);
    if (isDefault) edge.AddMember("isDefault", *isDefault, a_);
    edges_.PushBack(edge, a_);
  }

  Json finish(const std::string& root) {
    Json tree(rapidjson::kObjectType);
    // AddMember moves both lists into the tree and leaves them null, so finish() ends the
    // builder's use: nothing can be added afterwards.
    tree.AddMember("nodes", nodes_, a_);
    tree.AddMember("edges", edges_, a_);
    tree.AddMember("rootNodeId", jsonString(root, a_), a_);
    return tree;
  }

 private:
  JsonAllocator& a_;
  Json nodes_, edges_;
  std::size_t nodeCount_ = 0, edgeCount_ = 0;
};

}  // namespace

Trace upstreamTrace(const DocumentIndex& index, std::string_view transformId, std::size_t depth) {
  const Document& document = index.document();
  // Edge indexes grouped by target, so that a hop looks up a node's incoming edges instead of
  // scanning the whole list again.
  std::unordered_map<std::string_view, std::vector<std::size_t>> into;
  const auto edges = document.edges();
  for (std::size_t i = 0; i < edges.size(); ++i) into[edges[i].target()].push_back(i);

  // An id enters the frontier only when it is first seen, the transform included, so a cycle
  // cannot bring a node back.
  std::unordered_set<std::string_view> visited{transformId};
  std::vector<bool> used(edges.size(), false);
  std::vector<std::string_view> frontier{transformId};
  Trace trace;
  for (std::size_t round = 1; round <= depth; ++round) {
    std::vector<std::string_view> next;
    for (const std::string_view id : frontier) {
      const auto found = into.find(id);
      if (found == into.end()) continue;
      for (const std::size_t e : found->second) {
        used[e] = true;
        const std::string_view source = edges[e].source();
        if (visited.insert(source).second) next.push_back(source);
      }
    }
    // A round that finds nothing new ends the walk before the depth is recorded. For A -> B -> T
    // and a depth of 5, round 1 finds B, round 2 finds A, round 3 finds nothing, and
    // maxDepthReached stays 2.
    if (next.empty()) break;
    frontier = std::move(next);
    trace.maxDepthReached = round;
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Edges into nodes found in the last round were not followed, so they are picked up by their
    // ends. With depth 1 and edges A -> T, B -> T and A -> B, the walk follows the first two, and
    // A -> B joins because both its ends were visited.
    if (used[i] || (visited.contains(edges[i].source()) && visited.contains(edges[i].target()))) {
      trace.edges.push_back(edges[i]);
    }
  }
  std::unordered_set<std::string_view> listed;
  // `visited` can also hold edge sources that name no node. Going through the document's nodes
  // drops those and restores diagram order; where nodes share an id, the first is kept.
  for (const NodeRef node : document.nodes()) {
    if (visited.contains(node.id()) && listed.insert(node.id()).second) trace.nodes.push_back(node);
  }

  std::unordered_set<std::string_view> fed;
  // Only edges inside the trace count as feeding a node, so one at the depth limit whose sources
  // lie further up is still taken as having no input.
  for (const EdgeRef edge : trace.edges) fed.insert(edge.target());
  for (const NodeRef node : trace.nodes) {
    if (node.is(NodeKind::Image) || node.is(NodeKind::Screen)) continue;
    std::string_view reason;
    // The order of the tests decides the reason: a captured data point or a table is a start even
    // when something feeds it, the remaining kinds only when nothing does.
    if (isCaptured(node)) {
      reason = "captured-datapoint";
    } else if (node.is(NodeKind::Table)) {
      reason = "table-source";
    } else if (!fed.contains(node.id())) {
      reason = "no-incoming";
    } else {
      continue;
    }
    const std::string_view kind = node.type().empty() ? std::string_view("unknown") : node.type();
    trace.startPoints.push_back({node, labelOr(node, "Untitled"), kind, reason});
  }
  return trace;
}

std::string traceSummary(const Trace& trace) {
  // A list rather than a map, so the kinds are written in the order the trace first shows them.
  std::vector<std::pair<std::string_view, std::size_t>> kinds;
  for (const NodeRef node : trace.nodes) {
    const std::string_view kind = node.type();
    auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
    if (at == kinds.end()) {
      kinds.emplace_back(kind, 1);
    } else {
      ++at->second;
    }
  }
  std::string text = std::to_string(trace.nodes.size()) + " nodes (";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(kinds[i].second) + " " + std::string(kinds[i].first) + (kinds[i].second == 1 ? "" : "s");
  }
  text += "), " + std::to_string(trace.edges.size()) + " edges, depth " + std::to_string(trace.maxDepthReached);
  return text;
}

Json deriveTree(const Trace& trace, NodeRef transform, std::optional<std::string_view> startPointId,
                JsonAllocator& allocator) {
  TreeBuilder tree(allocator);
  // Stays "Start" when the given id is not in the trace, though the start node still records that
  // id as its source.
  std::string_view startLabel = "Start";
  if (startPointId) {
    for (const NodeRef node : trace.nodes) {
      if (node.id() == *startPointId) {
        startLabel = labelOr(node, "Start");
        break;
      }
    }
  }
  const std::string start = tree.node({.type = "start",
                                       .label = startLabel,
                                       .description = "Entry point",
                                       .source = startPointId});
  // The end of the chain so far: a new decision or action is linked from it and then takes its
  // place.
  std::string current = start;

  // With one captured input besides the start and no other transform, the start is dt-node-1, the
  // decision 2, its failure 3, the transform 4 and the success 5.
  std::size_t decisions = 0;
  for (const NodeRef node : trace.nodes) {
    if (!isCaptured(node) || (startPointId && node.id() == *startPointId)) continue;
    const std::string_view label = labelOr(node, "Check");
    const std::string decision = tree.node({.type = "decision",
                                            .label = label,
                                            .description = "Evaluate " + std::string(label),
                                            .condition = conditionOf(node, label),
                                            .source = node.id()});
    tree.edge(current, decision, current == start ? std::nullopt : std::optional<std::string_view>("Yes"));
    const std::string invalid = std::string(label) + " Invalid";
    const std::string failure =
        tree.node({.type = "outcome", .label = invalid, .outcome = "failure", .source = node.id()});
    tree.edge(decision, failure, "No", false);
    current = decision;
    ++decisions;
  }

  auto action = [&](NodeRef node) {
    const std::string_view description = node.dataString("description");
    const std::string id = tree.node({.type = "action",
                                      .label = labelOr(node, "Process"),
                                      .description = description.empty() ? std::nullopt
                                                                         : std::optional<std::string>(description),
                                      .source = node.id()});
    tree.edge(current, id, decisions > 0 && current != start ? std::optional<std::string_view>("Yes") : std::nullopt);
    current = id;
  };
  for (const NodeRef node : trace.nodes) {
    if (node.is(NodeKind::Transform) && node.id() != transform.id()) action(node);
  }
  // Added after the loop that skips it, so the transform is the last step wherever it stands in
  // the diagram.
  action(transform);
  const std::string done = current;

  const std::string complete = tree.node({.type = "outcome",
                                          .label = "Complete",
                                          .description = std::string(labelOr(transform, "Process")) +
                                                         " completed successfully",
                                          .outcome = "success"});
  tree.edge(done, complete, std::nullopt);
  // Decisions bring their own failure outcomes; without any, this one gives the tree a way to
  // fail.
  if (decisions == 0) {
    const std::string error = tree.node(
        {.type = "outcome", .label = "Error", .description = "Processing failed", .outcome = "failure"});
    tree.edge(done, error, "Error");
  }
  return tree.finish(start);
}

}  // namespace pelorant
