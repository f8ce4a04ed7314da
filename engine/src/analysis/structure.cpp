#include "analysis/structure.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelorant {

namespace {

bool considered(const FlowGraph::Node& node) {
  return !node.member && node.kind != NodeKind::Image && node.kind != NodeKind::Screen;
}

}  // namespace

StructureAnalysis analyseStructure(const FlowGraph& graph) {
  StructureAnalysis out;
  const auto nodes = graph.nodes();
  // The orphan entry of each orphan's vertex, for the screen names below.
  std::unordered_map<FlowGraph::Vertex, std::size_t> orphanAt;
  std::unordered_map<std::string_view, std::size_t> groupAt;  // folded label -> place in `groups`
  std::vector<DuplicateGroup> groups;
  // Only a label some other node has can make a group.
  const std::vector<bool>& shared = graph.labelsShared();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const FlowGraph::Node& node = nodes[i];
    if (!considered(node)) continue;
    ++out.nodesConsidered;
    const std::string_view kind = node.type.empty() ? std::string_view("unknown") : node.type;
    if (!graph.connected(node.vertex)) {
      orphanAt.emplace(node.vertex, out.orphans.size());
      out.orphans.push_back({node.id, node.label.empty() ? std::string_view("Untitled") : node.label, kind, {}});
    }
    if (!shared[i]) continue;
    const std::string& folded = graph.foldedLabel(i);
    const auto [it, added] = groupAt.emplace(folded, groups.size());
    if (added) groups.push_back({folded, node.type, {}, {}});
    DuplicateGroup& group = groups[it->second];
    group.nodeIds.push_back(node.id);
    group.kinds.push_back(node.type);
    if (group.kind != node.type) group.kind = "mixed";
  }
  for (auto& group : groups) {
    if (group.nodeIds.size() >= 2) out.duplicateGroups.push_back(std::move(group));
  }

  if (!orphanAt.empty()) {
    // Each orphan's screen names so far, so that a name is added once however many
    // screens bear it.
    std::vector<std::unordered_set<std::string_view>> named(out.orphans.size());
    for (const ScreenRef screen : graph.document().screens()) {
      const std::string_view name = screen.name();
      for (const RegionRef region : Records<RegionRef>(screen.regions())) {
        for (const Json& id : region.elementIds().GetArray()) {
          if (!id.IsString()) continue;
          const auto at = orphanAt.find(graph.nodeVertex(view(id)));
          if (at == orphanAt.end()) continue;
          if (named[at->second].insert(name).second) out.orphans[at->second].screens.push_back(name);
        }
      }
    }
  }
  return out;
}

std::size_t analysisCount(const StructureAnalysis& structure, const ValidationResult& validation) {
  return structure.orphans.size() + structure.duplicateGroups.size() + validation.total;
}

}  // namespace pelorant
