/*
 * Builds the JSON value of a diagram's specification file and turns it into text. specFile makes
 * one pass over the nodes, sending each to the entry builder for its kind, then one over the
 * edges, and adds the finished lists to the root in the order the keys are to appear. Where a data
 * point is used is gathered from the edges by locationsOf before any node is visited. The builders
 * pick named fields and share one allocator, which has to outlive the result. regionEntry takes
 * the naming of elements as a function, so that other files can list regions under their own
 * naming.
 */
#include "specfile/export.hpp"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace pelorant {

namespace {

// Fields that are written only with a value: present, not null and not empty text.
bool isSet(const Json* value) {
  // False, 0 and empty lists count as set. The pointer test comes first because a key that is not
  // there arrives as a null pointer.
  return value != nullptr && !value->IsNull() && !(value->IsString() && value->GetStringLength() == 0);
}

// Copies `key` of `from` into `to` when `from` has it (whatever its value).
void copyPresent(Json& to, const Json& from, const char* key, JsonAllocator& a) {
  // StringRef keeps only the pointer, so `key` has to outlive the tree; the callers pass string
  // literals. The value is cloned into `a` because AddMember moves what it is given and the
  // diagram has to keep its own.
  if (const Json* value = member(from, key)) to.AddMember(rapidjson::StringRef(key), Json(*value, a), a);
}

// The stricter sibling of copyPresent: a null or empty text adds no key at all, where copyPresent
// would copy it.
void copySet(Json& to, const Json& from, const char* key, JsonAllocator& a) {
  if (const Json* value = member(from, key); isSet(value)) to.AddMember(rapidjson::StringRef(key), Json(*value, a), a);
}

Json withId(const NodeRef& node, JsonAllocator& a) {
  Json entry(rapidjson::kObjectType);
  entry.AddMember("id", jsonString(node.id(), a), a);
  return entry;
}

// For every data point id, the components joined to it by an edge, in edge order.
using Locations = std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, const char*>>>;

// The direction of an edge decides the role: data point D to component C gives D the location C
// with "output", and C to D gives it C with "input". Two parallel edges give two locations. The
// map holds views of the ids, so the document has to stay unchanged while the map is in use.
Locations locationsOf(const DocumentIndex& index) {
  Locations out;
  for (const EdgeRef edge : index.document().edges()) {
    const auto source = index.node(edge.source());
    const auto target = index.node(edge.target());
    // An end that names no node has no kind to judge by, so the edge adds no location; specFile
    // still writes and counts it.
    if (!source || !target) continue;
    if (source->is(NodeKind::Datapoint) && target->is(NodeKind::Component)) {
      out[edge.source()].emplace_back(edge.target(), "output");
    } else if (source->is(NodeKind::Component) && target->is(NodeKind::Datapoint)) {
      out[edge.target()].emplace_back(edge.source(), "input");
    }
  }
  return out;
}

Json dataPointEntry(const NodeRef& node, const Locations& locations, JsonAllocator& a) {
  Json entry = withId(node, a);
  const Json& data = node.data();
  for (const char* key : {"label", "type", "source", "sourceDefinition", "constraints"}) copyPresent(entry, data, key, a);
  // The list is added even when no component is joined to the data point, so `locations` is there
  // in each entry, if need be empty.
  Json list(rapidjson::kArrayType);
  if (const auto found = locations.find(node.id()); found != locations.end()) {
    for (const auto& [component, role] : found->second) {
      Json location(rapidjson::kObjectType);
      location.AddMember("component", jsonString(component, a), a).AddMember("role", rapidjson::StringRef(role), a);
      list.PushBack(location, a);
    }
  }
  entry.AddMember("locations", list, a);
  return entry;
}

Json componentEntry(const NodeRef& node, JsonAllocator& a) {
  Json entry = withId(node, a);
  const Json& data = node.data();
  for (const char* key : {"label", "displays", "captures"}) copyPresent(entry, data, key, a);
  // Unlike the fields above, a null or empty reference is left out instead of copied.
  copySet(entry, data, "wireframeRef", a);
  return entry;
}

Json transformEntry(const NodeRef& node, JsonAllocator& a) {
  Json entry = withId(node, a);
  const Json& data = node.data();
  for (const char* key : {"label", "type", "description", "inputs", "outputs", "logic"}) copyPresent(entry, data, key, a);
  // Only a transform of type "workflow" gets `members`; a list kept on another type, or an empty
  // one, stays out of the entry.
  const Json* members = member(data, "members");
  if (stringOr(data, "type", {}) == "workflow" && members != nullptr && members->IsArray() && !members->Empty()) {
    Json list(rapidjson::kArrayType);
    for (const auto& m : members->GetArray()) {
      // There are no fields to pick from a value that is not an object, so it is copied whole; the
      // list keeps its length and order.
      if (!m.IsObject()) {
        list.PushBack(Json(m, a), a);
        continue;
      }
      Json out(rapidjson::kObjectType);
      // An empty `name` is kept, the other two fields need a value, and whatever else the member
      // holds is dropped.
      copyPresent(out, m, "name", a);
      copySet(out, m, "transformId", a);
      copySet(out, m, "logicType", a);
      list.PushBack(out, a);
    }
    entry.AddMember("members", list, a);
  }
  return entry;
}

Json tableEntry(const NodeRef& node, JsonAllocator& a) {
  Json entry = withId(node, a);
  const Json& data = node.data();
  copyPresent(entry, data, "label", a);
  copyPresent(entry, data, "sourceType", a);
  // A list is rebuilt with just `name` and `type` of each column: {name: "id", type: "int", note:
  // "x"} becomes {name: "id", type: "int"}. An empty list stays an empty list.
  if (const Json* columns = member(data, "columns"); columns != nullptr && columns->IsArray()) {
    Json list(rapidjson::kArrayType);
    for (const auto& column : columns->GetArray()) {
      if (!column.IsObject()) {
        list.PushBack(Json(column, a), a);
        continue;
      }
      Json out(rapidjson::kObjectType);
      copyPresent(out, column, "name", a);
      copyPresent(out, column, "type", a);
      list.PushBack(out, a);
    }
    entry.AddMember("columns", list, a);
  } else {
    // Columns that are not a list are copied as they are, and absent ones add no key.
    copyPresent(entry, data, "columns", a);
  }
  copySet(entry, data, "endpoint", a);
  return entry;
}

Json actorEntry(const NodeRef& node, JsonAllocator& a) {
  Json entry = withId(node, a);
  for (const char* key : {"label", "actorType"}) copyPresent(entry, node.data(), key, a);
  return entry;
}

// `edgeType` is the same constant for each edge; nothing stored on the edge is asked for it.
Json flowEntry(const EdgeRef& edge, JsonAllocator& a) {
  Json entry(rapidjson::kObjectType);
  entry.AddMember("from", jsonString(edge.source(), a), a)
      .AddMember("to", jsonString(edge.target(), a), a)
      .AddMember("edgeType", jsonString(kFlowsTo, a), a);
  if (const Json* data = edge.data()) copySet(entry, *data, "label", a);
  return entry;
}

// A number that is not there becomes 0, so both keys are written: {x: 12.34} gives x 12.3 and y 0.
Json rounded(const Json& pair, const char* first, const char* second, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  for (const char* key : {first, second}) {
    out.AddMember(rapidjson::StringRef(key), jsNumber(roundToTenth(numberAt(pair, key).value_or(0))), a);
  }
  return out;
}

Json screenEntry(const ScreenRef& screen, const ElementNamer& name, JsonAllocator& a) {
  Json entry(rapidjson::kObjectType);
  entry.AddMember("id", jsonString(screen.id(), a), a);
  copyPresent(entry, screen.json(), "name", a);
  copyPresent(entry, screen.json(), "imageFilename", a);
  Json regions(rapidjson::kArrayType);
  for (const RegionRef region : Records<RegionRef>(screen.regions())) regions.PushBack(regionEntry(region, name, a), a);
  entry.AddMember("regions", regions, a);
  return entry;
}

// Returns string literals, which is why specFile can store the result through StringRef without
// copying it.
const char* modeName(EditorMode mode) { return mode == EditorMode::Strict ? "strict" : "design"; }

}  // namespace

double roundToTenth(double value) {
  // Beyond 1e14 a double has no tenths left to round (and ten times it may overflow);
  // below it, rounding what was rounded before gives the same number again.
  if (!(std::fabs(value) < 1e14)) return value;
  const double scaled = value * 10;
  // Halves go up, also below zero: 2.25 gives 22.5, then 23, then 2.3, while -0.25 gives -2.5,
  // floor -3, then -2 and -0.2. Comparing the remainder avoids adding 0.5 before the floor, which
  // would lift 0.49999999999999994 to 1. NaN has already been returned above, as it fails the
  // comparison there.
  double whole = std::floor(scaled);
  if (scaled - whole >= 0.5) whole += 1;
  return whole / 10;
}

ElementNamer diagramElementNamer(const DocumentIndex& index) {
  // The function keeps a reference to `index`, so it must not be called after the index is gone.
  // The names it returns are views, to be used while the document is unchanged.
  return [&index](std::string_view id) -> ElementName {
    const auto node = index.node(id);
    if (!node || node->is(NodeKind::Screen) || node->is(NodeKind::Image)) return {"Missing element", "unknown"};
    const std::string_view label = node->label();
    return {label.empty() ? "Untitled" : label, node->type().empty() ? "unknown" : node->type()};
  };
}

Json regionEntry(const RegionRef& region, const ElementNamer& name, JsonAllocator& a) {
  Json entry(rapidjson::kObjectType);
  const Json& json = region.json();
  entry.AddMember("id", jsonString(region.id(), a), a);
  copyPresent(entry, json, "label", a);
  // Without a position object the key is left out, but an object with one number lacking is
  // completed by rounded. The same goes for `size`.
  if (const Json* position = member(json, "position"); position != nullptr && position->IsObject()) {
    entry.AddMember("position", rounded(*position, "x", "y", a), a);
  }
  if (const Json* size = member(json, "size"); size != nullptr && size->IsObject()) {
    entry.AddMember("size", rounded(*size, "width", "height", a), a);
  }
  Json elements(rapidjson::kArrayType);
  // Each listed id gives one element, in order and with repeats; an id without a node is still
  // listed, under the name that `name` supplies for it.
  for (const auto& id : region.elementIds().GetArray()) {
    const ElementName named = name(view(id));
    Json element(rapidjson::kObjectType);
    element.AddMember("nodeId", Json(id, a), a)
        .AddMember("nodeLabel", jsonString(named.label, a), a)
        .AddMember("nodeType", jsonString(named.type, a), a);
    elements.PushBack(element, a);
  }
  entry.AddMember("elements", elements, a);
  copySet(entry, json, "componentNodeId", a);
  return entry;
}

Json specFile(const DocumentIndex& index, const SpecFileOptions& options, JsonAllocator& a) {
  const Document& document = index.document();
  const Locations locations = locationsOf(index);
  Json dataPoints(rapidjson::kArrayType), components(rapidjson::kArrayType), transforms(rapidjson::kArrayType),
      tables(rapidjson::kArrayType), actors(rapidjson::kArrayType);
  std::size_t nodeCount = 0;
  for (const NodeRef node : document.nodes()) {
    const auto kind = node.kind();
    // The count covers nodes of every kind but screens and images, rather than adding up the lists
    // below.
    if (kind != NodeKind::Screen && kind != NodeKind::Image) ++nodeCount;
    if (kind == NodeKind::Datapoint) dataPoints.PushBack(dataPointEntry(node, locations, a), a);
    if (kind == NodeKind::Component) components.PushBack(componentEntry(node, a), a);
    if (kind == NodeKind::Transform) transforms.PushBack(transformEntry(node, a), a);
    if (kind == NodeKind::Table) tables.PushBack(tableEntry(node, a), a);
    if (kind == NodeKind::Actor) actors.PushBack(actorEntry(node, a), a);
  }
  Json flow(rapidjson::kArrayType);
  for (const EdgeRef edge : document.edges()) flow.PushBack(flowEntry(edge, a), a);

  Json metadata(rapidjson::kObjectType);
  metadata.AddMember("projectName", jsonString(options.projectName, a), a)
      .AddMember("exportedAt", jsonString(options.exportedAt, a), a)
      .AddMember("nodeCount", Json(static_cast<std::uint64_t>(nodeCount)), a)
      .AddMember("edgeCount", Json(static_cast<std::uint64_t>(document.edges().size())), a);

  Json file(rapidjson::kObjectType);
  file.AddMember("version", jsonString(kSpecFileVersion, a), a)
      .AddMember("metadata", metadata, a)
      .AddMember("dataPoints", dataPoints, a)
      .AddMember("components", components, a)
      .AddMember("transforms", transforms, a)
      .AddMember("dataFlow", flow, a);
  // Tables, actors and screens get a key only when there are any, while the lists above are
  // written even when empty. The emptiness test has to come before AddMember, which moves the list
  // away.
  if (!tables.Empty()) file.AddMember("tables", tables, a);
  if (!actors.Empty()) file.AddMember("actors", actors, a);
  if (document.screens().size() > 0) {
    const ElementNamer name = diagramElementNamer(index);
    Json screens(rapidjson::kArrayType);
    for (const ScreenRef screen : document.screens()) screens.PushBack(screenEntry(screen, name, a), a);
    file.AddMember("screens", screens, a);
  }
  if (options.validation) {
    const ValidationSummary& v = *options.validation;
    Json validation(rapidjson::kObjectType);
    validation.AddMember("mode", rapidjson::StringRef(modeName(v.mode)), a)
        .AddMember("isValid", v.isValid, a)
        .AddMember("errorCount", Json(static_cast<std::uint64_t>(v.errorCount)), a)
        .AddMember("warningCount", Json(static_cast<std::uint64_t>(v.warningCount)), a);
    file.AddMember("validation", validation, a);
  }
  return file;
}

std::string writeSpecFile(const DocumentIndex& index, const SpecFileOptions& options) {
  JsonTree tree;
  // The tree only lends its allocator and stays empty itself. It is declared before `file` so that
  // the memory behind the value is still there when writeJson reads it.
  const Json file = specFile(index, options, tree.GetAllocator());
  return writeJson(file, 2);
}

}  // namespace pelorant
