#pragma once
// What the views show that follows from the document rather than being stored in it:
// the workflow each transform is a linked member of, the edges drawn muted inside a
// workflow, the columns of each table that feed a data point, and the size of each screen.

#include "analysis/graph.hpp"
#include "support/json.hpp"

namespace pelorant {

/// {"workflowMembers": {transform id: {"workflowId", "workflowLabel"}},
///  "mutedEdges": [edge id, ...],
///  "usedColumns": {table id: [column name as written, ...]},
///  "screenCounts": {screen id: {"regions", "elements"}}}
///
/// Workflow membership: every id a workflow's members link (`transformId`) belongs to that
/// workflow; when several workflows link it, the last in node order wins. An edge whose two
/// ends are linked from one and the same workflow is muted. A table's column is used when an
/// edge leads from the table to a retrieved data point whose label names it (namesColumn).
/// Tables without used columns and nodes outside any workflow are absent.
Json displayFacts(const FlowGraph& graph, JsonAllocator& allocator);

}  // namespace pelorant
