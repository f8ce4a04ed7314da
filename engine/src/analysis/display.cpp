/*
 * Works out facts for the views from a FlowGraph and returns them as one JSON object. displayFacts
 * first numbers the workflows and notes, per vertex, which of them link it; workflow membership
 * and muted edges are both read from that table. Used columns and screen counts are computed on
 * their own. The table points into the graph's nodes, so the graph has to stay unchanged while it
 * is in use.
 */
#include "analysis/display.hpp"

#include "model/columns.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelorant {

namespace {

using Vertex = FlowGraph::Vertex;

// The workflows (by number, in node order) that link each node's vertex, each once.
struct Workflows {
  // A workflow's number is its index here; one whose steps name no node in the document is not
  // listed.
  std::vector<const FlowGraph::Node*> workflows;
  std::vector<std::vector<std::uint32_t>> linkedFrom;  // by vertex
  bool any() const { return !workflows.empty(); }
  // Null both for a node no workflow links and for a vertex past the nodes, where the graph puts
  // edge ends that name no node.
  const std::vector<std::uint32_t>* of(Vertex v) const {
    return v < linkedFrom.size() && !linkedFrom[v].empty() ? &linkedFrom[v] : nullptr;
  }
};

Workflows workflowsOf(const FlowGraph& graph) {
  Workflows out;
  out.linkedFrom.resize(graph.nodes().size());
  for (const auto& node : graph.nodes()) {
    const Json* members = workflowMembers(node);
    if (members == nullptr) continue;
    // The number is provisional, as the workflow is listed only if a step names a node. If none
    // does, nothing was recorded under it and the next workflow takes it.
    const auto number = static_cast<std::uint32_t>(out.workflows.size());
    bool any = false;
    for (const Json& step : members->GetArray()) {
      const auto id = memberTransformId(step);
      if (!id) continue;
      const Vertex v = graph.nodeVertex(*id);
      if (v == FlowGraph::kNoVertex) continue;
      auto& from = out.linkedFrom[v];
      // Workflows are handled one by one in rising number, so a repeat within this one can only be
      // the last entry. If workflows 0 and 1 link a node and 1 does so twice, its list is {0, 1}.
      if (from.empty() || from.back() != number) from.push_back(number);
      any = true;
    }
    if (any) out.workflows.push_back(&node);
  }
  return out;
}

Json workflowMembersJson(const FlowGraph& graph, const Workflows& workflows, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  for (Vertex vertex = 0; vertex < workflows.linkedFrom.size(); ++vertex) {
    const auto* from = workflows.of(vertex);
    if (from == nullptr) continue;
    // The numbers rise in node order, so the back is the last workflow that links this vertex.
    const FlowGraph::Node& workflow = *workflows.workflows[from->back()];
    Json entry(rapidjson::kObjectType);
    entry.AddMember("workflowId", jsonString(workflow.id, a), a)
        .AddMember("workflowLabel", jsonString(workflow.label, a), a);
    out.AddMember(jsonString(graph.vertexId(vertex), a), entry, a);
  }
  return out;
}

bool shareWorkflow(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  return std::any_of(a.begin(), a.end(), [&](std::uint32_t w) { return std::find(b.begin(), b.end(), w) != b.end(); });
}

Json mutedEdgesJson(const FlowGraph& graph, const Workflows& workflows, JsonAllocator& a) {
  Json out(rapidjson::kArrayType);
  if (!workflows.any()) return out;
  const auto edges = graph.document().edges();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto* source = workflows.of(graph.edgeSource(e));
    if (source == nullptr) continue;
    const auto* target = workflows.of(graph.edgeTarget(e));
    // The whole lists are compared, not just the workflow shown for each end: {0, 2} and {0, 1}
    // share 0, so the edge is muted although workflowMembers names 2 and 1.
    if (target != nullptr && shareWorkflow(*source, *target)) out.PushBack(jsonString(edges[e].id(), a), a);
  }
  return out;
}

Json usedColumnsJson(const FlowGraph& graph, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  for (const auto& table : graph.nodes()) {
    // Nodes that repeat an id share a vertex, and only the one standing for it goes on. AddMember
    // does not look for an existing key, so the table would otherwise be written twice.
    if (table.kind != NodeKind::Table || graph.nodeAt(table.vertex) != &table) continue;
    const Json* columns = member(*table.data, "columns");
    if (columns == nullptr || !columns->IsArray()) continue;
    std::vector<std::string_view> labels;
    for (const Vertex t : graph.targetsOf(table.vertex)) {
      const FlowGraph::Node* point = graph.nodeAt(t);
      if (point != nullptr && point->kind == NodeKind::Datapoint && point->source == "retrieved") {
        labels.push_back(point->label);
      }
    }
    if (labels.empty()) continue;
    Json used(rapidjson::kArrayType);
    std::vector<std::string_view> listed;
    for (const Json& column : columns->GetArray()) {
      const Json* name = member(column, "name");
      if (name == nullptr || !name->IsString()) continue;
      const std::string_view text = view(*name);
      // A column name that occurs twice is listed once, and the list keeps the table's column
      // order whatever order the edges have.
      if (std::find(listed.begin(), listed.end(), text) != listed.end()) continue;
      const auto named = [&](std::string_view label) { return namesColumn(label, text); };
      if (std::none_of(labels.begin(), labels.end(), named)) continue;
      listed.push_back(text);
      used.PushBack(jsonString(text, a), a);
    }
    if (!used.Empty()) out.AddMember(jsonString(table.id, a), used, a);
  }
  return out;
}

Json screenCountsJson(const Document& document, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  std::unordered_set<std::string_view> counted;
  for (const auto screen : document.screens()) {
    if (!counted.insert(screen.id()).second) continue;  // the first screen of an id counts
    Json counts(rapidjson::kObjectType);
    // The cast selects RapidJSON's 64-bit constructor; a bare size_t can be ambiguous on some
    // platforms.
    counts.AddMember("regions", Json(static_cast<std::uint64_t>(screen.regionCount())), a)
        .AddMember("elements", Json(static_cast<std::uint64_t>(screen.elementCount())), a);
    out.AddMember(jsonString(screen.id(), a), counts, a);
  }
  return out;
}

}  // namespace

Json displayFacts(const FlowGraph& graph, JsonAllocator& a) {
  const Workflows workflows = workflowsOf(graph);
  Json out(rapidjson::kObjectType);
  out.AddMember("workflowMembers", workflowMembersJson(graph, workflows, a), a)
      .AddMember("mutedEdges", mutedEdgesJson(graph, workflows, a), a)
      .AddMember("usedColumns", usedColumnsJson(graph, a), a)
      .AddMember("screenCounts", screenCountsJson(graph.document(), a), a);
  return out;
}

}  // namespace pelorant
