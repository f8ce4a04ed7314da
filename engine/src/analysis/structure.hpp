#pragma once
// The structure analysis: nodes that touch no edge, and nodes that share a label whatever
// their kinds. Images, screens and workflow members are not considered.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

struct StructureOrphan {
  std::string_view nodeId;
  std::string_view label;  // "Untitled" when none
  std::string_view kind;   // "unknown" when none
  std::vector<std::string_view> screens;  // names of the screens whose regions hold it, each once
};

struct DuplicateGroup {
  std::string label;  // trimmed and lower-cased
  std::string_view kind;  // the nodes' kind when they agree, else "mixed"
  std::vector<std::string_view> nodeIds;
  std::vector<std::string_view> kinds;  // of each node, position by position
};

struct StructureAnalysis {
  std::vector<StructureOrphan> orphans;       // in node order
  std::vector<DuplicateGroup> duplicateGroups;  // in order of first appearance
  std::size_t nodesConsidered = 0;
};

StructureAnalysis analyseStructure(const FlowGraph& graph);

/// The count on the sidebar's "Analyse" button: orphans, duplicate groups and validation
/// findings together.
std::size_t analysisCount(const StructureAnalysis& structure, const ValidationResult& validation);

}  // namespace pelorant
