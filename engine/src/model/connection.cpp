/*
 * Decides whether two nodes may be joined and builds the patch that joins them. Ids of shadows are
 * first resolved to real nodes, then the general checks run, then the rules for the two kinds of
 * node, some of which hold in strict mode only. An accepted connection yields an edge record and,
 * between a table and a retrieved data point, possibly a copy of the table with one more column.
 */
#include "model/connection.hpp"

#include "model/columns.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

namespace pelorant {

EditorMode parseEditorMode(std::string_view mode) {
  // The match is exact, so "Strict" or an empty string throws.
  if (mode == "strict") return EditorMode::Strict;
  if (mode == "design") return EditorMode::Design;
  throw EngineError(errc::kBadArguments, "mode must be \"strict\" or \"design\", not " + quoteText(mode));
}

std::string resolveShadow(std::string_view id, const DocumentIndex& index) {
  constexpr std::string_view kPrefix = "shadow-";
  // A real node whose own id starts with the prefix takes precedence and is returned unchanged.
  // This also makes a second resolution harmless, since an id that was resolved names an existing
  // node.
  if (!id.starts_with(kPrefix) || index.node(id)) return std::string(id);
  // The rest of the id names an edge: "shadow-e1" looks up edge "e1", and if that is flagged and
  // runs from transform "t1", the result is "t1". When no step matches, the id comes back as given
  // and the later node lookup reports it.
  const auto edge = index.edge(id.substr(kPrefix.size()));
  if (!edge || !edge->dataFlag("shadowed")) return std::string(id);
  // The shadowed end is the source when that is a transform, else the target.
  for (const std::string_view end : {edge->source(), edge->target()}) {
    const auto node = index.node(end);
    if (node && node->is(NodeKind::Transform)) return std::string(end);
  }
  return std::string(id);
}

namespace {

std::string withArticle(std::string_view word) {
  // Goes by the first letter alone and knows lower case only: "integer" gets "an", while an empty
  // word gets "a ".
  const bool vowel = !word.empty() && std::string_view("aeiou").find(word.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word);
}

// Why the rule refuses a flow between these two nodes, or nothing when it allows it.
std::optional<std::string> refusalBetween(const NodeRef& source, const NodeRef& target, EditorMode mode) {
  const auto s = source.kind();
  const auto t = target.kind();
  // Kinds are optional, and two absent ones compare equal, so `s` is tested before it is
  // dereferenced.
  if (s && s == t && *s == NodeKind::Table) return "Two tables cannot be connected";
  if (s && s == t && *s == NodeKind::Screen) return "Two screens cannot be connected";
  // The two refusals above hold in both modes; everything below applies to strict mode only.
  if (mode == EditorMode::Design) return std::nullopt;
  if (s == NodeKind::Datapoint && t == NodeKind::Datapoint) {
    if (typeCompatible(source.dataType(), target.dataType())) return std::nullopt;
    return "Strict mode: " + withArticle(source.dataType()) + " cannot flow into " + withArticle(target.dataType());
  }
  if ((s == NodeKind::Component || s == NodeKind::Screen) && t == NodeKind::Datapoint) {
    // This `source()` is the data point's origin, not an end of an edge. A component flowing into
    // a retrieved point is refused with "a component can only flow into a captured data point, not
    // a retrieved one".
    if (target.source() == "captured") return std::nullopt;
    return "Strict mode: " + withArticle(s == NodeKind::Component ? "component" : "screen") +
           " can only flow into a captured data point, not " + withArticle(target.source()) + " one";
  }
  // A source of no known kind is refused here too, though strict mode lets it flow into other
  // targets that are not screens.
  if (t == NodeKind::Screen && !(s == NodeKind::Datapoint || s == NodeKind::Component || s == NodeKind::Transform)) {
    return "Strict mode: only data points, components and transforms can flow into a screen";
  }
  return std::nullopt;
}

// The table-column rule: a retrieved data point joined to a table becomes one of its
// columns, unless a column its label names exists.
void addColumn(const NodeRef& table, const NodeRef& point, ConnectOutcome& outcome) {
  if (point.source() != "retrieved") return;
  const std::string_view label = point.label();
  const Json* columns = member(table.data(), "columns");
  if (columns != nullptr && columns->IsArray()) {
    for (const auto& column : columns->GetArray()) {
      const Json* name = member(column, "name");
      // The column already exists, so the table stays out of the patch and no toast is set.
      if (name != nullptr && name->IsString() && namesColumn(label, view(*name))) return;
    }
  }
  JsonAllocator& a = outcome.patch.allocator();
  // The index is read-only, so the column goes into a full copy of the table's record, which the
  // patch then takes as a whole.
  Json grown(table.json(), a);
  Json* data = member(grown, "data");
  if (data == nullptr || !data->IsObject()) {
    setMember(grown, "data", Json(rapidjson::kObjectType), a);
    // The earlier pointer was null or led to a value that is not an object, so it must be fetched
    // again after the member is set. The same goes for `list` below.
    data = member(grown, "data");
  }
  Json* list = member(*data, "columns");
  if (list == nullptr || !list->IsArray()) {
    setMember(*data, "columns", Json(rapidjson::kArrayType), a);
    list = member(*data, "columns");
  }
  Json column(rapidjson::kObjectType);
  column.AddMember("name", jsonString(label, a), a).AddMember("type", jsonString(point.dataType(), a), a);
  list->PushBack(column, a);
  outcome.patch.adopt(Collection::Nodes, grown);
  outcome.toast = "Added column '" + std::string(label) + "' to table '" + std::string(table.label()) + "'";
}

}  // namespace

std::optional<std::string> connectionRefusal(const ProposedConnection& connection, const DocumentIndex& index,
                                             EditorMode mode) {
  const std::string source = resolveShadow(connection.source, index);
  const std::string target = resolveShadow(connection.target, index);
  // Comparing resolved ids also catches a shadow being joined to the very node it stands for.
  if (source == target) return "A node cannot connect to itself";
  if (index.hasEdge(source, target)) return "These nodes are already connected";
  const auto s = index.node(source);
  const auto t = index.node(target);
  // The source is named first: the target appears in the message only when the source exists.
  if (!s || !t) return "No such node: \"" + (s ? target : source) + "\"";
  return refusalBetween(*s, *t, mode);
}

bool connectionAllowed(const ProposedConnection& connection, const DocumentIndex& index, EditorMode mode) {
  return !connectionRefusal(connection, index, mode);
}

namespace {

Json edgeRecord(std::string_view id, std::string_view source, std::string_view target,
                const std::string_view* sourceHandle, const std::string_view* targetHandle, JsonAllocator& a) {
  Json data(rapidjson::kObjectType);
  data.AddMember("edgeType", jsonString(kFlowsTo, a), a);
  Json edge(rapidjson::kObjectType);
  edge.AddMember("id", jsonString(id, a), a)
      .AddMember("source", jsonString(source, a), a)
      .AddMember("target", jsonString(target, a), a);
  // A null pointer leaves the key out of the record, whereas an empty handle would still be
  // written.
  if (sourceHandle != nullptr) edge.AddMember("sourceHandle", jsonString(*sourceHandle, a), a);
  if (targetHandle != nullptr) edge.AddMember("targetHandle", jsonString(*targetHandle, a), a);
  edge.AddMember("type", "typed", a).AddMember("markerEnd", edgeMarker(kFlowsTo, a), a).AddMember("data", data, a);
  return edge;
}

}  // namespace

Json flowsToEdge(std::string_view id, std::string_view source, std::string_view target,
                 std::string_view sourceHandle, std::string_view targetHandle, JsonAllocator& a) {
  return edgeRecord(id, source, target, &sourceHandle, &targetHandle, a);
}

Json flowsToEdge(std::string_view id, std::string_view source, std::string_view target, JsonAllocator& a) {
  return edgeRecord(id, source, target, nullptr, nullptr, a);
}

ConnectOutcome connect(const ProposedConnection& connection, const DocumentIndex& index, EditorMode mode,
                       const IdFactory& newId) {
  ConnectOutcome outcome;
  // Both handles are filled in here, which the dereferences further down rely on. The ids are
  // resolved again inside connectionRefusal, with the same result.
  const ProposedConnection resolved{resolveShadow(connection.source, index),
                                    resolveShadow(connection.target, index),
                                    connection.sourceHandle.value_or(std::string(kDefaultSourceHandle)),
                                    connection.targetHandle.value_or(std::string(kDefaultTargetHandle))};
  outcome.refusal = connectionRefusal(resolved, index, mode);
  if (outcome.refusal) return outcome;
  outcome.allowed = true;

  // An id is drawn only once the connection is accepted, so a refusal uses none up.
  Json edge = flowsToEdge(newId(), resolved.source, resolved.target, *resolved.sourceHandle, *resolved.targetHandle,
                          outcome.patch.allocator());
  outcome.patch.adopt(Collection::Edges, edge);

  // Both lookups succeed, because connectionRefusal has already refused any connection with a
  // missing node.
  const NodeRef s = *index.node(resolved.source);
  const NodeRef t = *index.node(resolved.target);
  // The table may be at either end of the edge, and the column is added to it in both cases.
  if (s.is(NodeKind::Table) && t.is(NodeKind::Datapoint)) addColumn(s, t, outcome);
  if (t.is(NodeKind::Table) && s.is(NodeKind::Datapoint)) addColumn(t, s, outcome);
  return outcome;
}

}  // namespace pelorant
