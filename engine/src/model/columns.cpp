/*
 * Matches labels to column names and builds the patch for a dropped column: a data point and, if
 * its table is found, the edge between them. Both records use the patch's own allocator because
 * the patch outlives the call.
 */
#include "model/columns.hpp"

#include "model/connection.hpp"
#include "support/text.hpp"

namespace pelorant {

bool namesColumn(std::string_view label, std::string_view columnName) {
  return trimBlanks(label) == trimBlanks(columnName);
}

ColumnDropOutcome dropColumn(const DocumentIndex& index, const ColumnDrop& drop, const IdFactory& newId) {
  ColumnDropOutcome outcome;
  JsonAllocator& a = outcome.patch.allocator();
  const std::string_view name = trimBlanks(drop.columnName);
  // A name of blanks only trims to empty, so a column of type `string` is labelled "Untitled
  // string".
  const std::string label = name.empty() ? "Untitled " + drop.columnType : std::string(name);

  outcome.nodeId = newId();
  Json position(rapidjson::kObjectType);
  position.AddMember("x", jsNumber(drop.position.x), a).AddMember("y", jsNumber(drop.position.y), a);
  Json data(rapidjson::kObjectType);
  data.AddMember("label", jsonString(label, a), a)
      .AddMember("type", jsonString(drop.columnType, a), a)
      .AddMember("source", "retrieved", a)
      .AddMember("sourceDefinition", "", a)
      .AddMember("constraints", Json(rapidjson::kArrayType), a);
  Json node(rapidjson::kObjectType);
  // AddMember moves `position` and `data` into the node and leaves them null, so both must be
  // complete by now.
  node.AddMember("id", jsonString(outcome.nodeId, a), a)
      .AddMember("type", "datapoint", a)
      .AddMember("position", position, a)
      .AddMember("data", data, a);
  outcome.patch.adopt(Collection::Nodes, node);

  // Without a table under that id, only the edge is left out.
  const auto table = index.node(drop.tableNodeId);
  if (table && table->is(NodeKind::Table)) {
    Json edge = flowsToEdge(newId(), drop.tableNodeId, outcome.nodeId, kDefaultSourceHandle, kDefaultTargetHandle, a);
    outcome.patch.adopt(Collection::Edges, edge);
  }
  outcome.toast = "Created " + drop.columnType + " DataPoint from column";
  return outcome;
}

}  // namespace pelorant
