// A checked diagram specification file turned into a new diagram, with the defaults a
// reader assumes for what the file leaves out.

#include "model/document.hpp"
#include "model/kinds.hpp"
#include "model/normalise.hpp"
#include "specfile/import.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <string_view>
#include <unordered_set>

namespace pelorant {

namespace {

// The values a field may take, its default first. "tbd" is not among the data types: an
// undecided type is read as "string".
constexpr std::array<std::string_view, 5> kDataTypes{"string", "number", "boolean", "object", "array"};
constexpr std::array<std::string_view, 3> kSources{"captured", "retrieved", "inferred"};
// Used both for a transform's own type and for the `logicType` of a workflow member. The `type`
// inside a transform's `logic` object takes its values from kLogicKinds.
constexpr std::array<std::string_view, 3> kLogicTypes{"formula", "validation", "workflow"};
constexpr std::array<std::string_view, 3> kLogicKinds{"formula", "decision_table", "steps"};
constexpr std::array<std::string_view, 4> kSourceTypes{"database", "api", "file", "manual"};
// Unlike for data types, "tbd" is a value an actor may keep, though an unknown or missing type
// still becomes "user".
constexpr std::array<std::string_view, 4> kActorTypes{"user", "ai", "third-party", "tbd"};

// Stands in for an entry that is missing or not an object, so that field lookups find nothing and
// the defaults apply. Being static, it can be returned by reference and shared between calls.
const Json& emptyObject() {
  static const Json object(rapidjson::kObjectType);
  return object;
}

// Builds the records of the new document in its arena.
class Builder {
 public:
  // Only a reference is kept, so the allocator has to outlive the builder and the values it makes.
  explicit Builder(JsonAllocator& allocator) : a_(allocator) {}

  Json text(std::string_view value) const { return jsonString(value, a_); }

  /// The text at `key`, or `fallback` when absent or empty.
  Json textOr(const Json& entry, const char* key, std::string_view fallback) const {
    const auto value = scalarText(member(entry, key));
    // The conditional yields a view, either into `value` or of the fallback. `value` is still
    // alive while `text` reads it.
    return text(value && !value->empty() ? *value : fallback);
  }

  /// The value at `key` when it is one of `allowed`, else the first of them.
  template <std::size_t N>
  Json oneOf(const Json& entry, const char* key, const std::array<std::string_view, N>& allowed) const {
    // A missing value arrives as empty text, which is in none of the lists, and so takes the
    // default. The comparison is exact: "Workflow" with a capital is not "workflow" and becomes
    // "formula".
    const std::string_view value = stringOr(entry, key, {});
    return text(std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : allowed.front());
  }

  /// The list at `key` as a list of texts (entries that are not scalars are written as
  /// JSON text, null entries dropped), or an empty list.
  Json textList(const Json& entry, const char* key) const {
    Json list(rapidjson::kArrayType);
    const Json* value = member(entry, key);
    if (value == nullptr || !value->IsArray()) return list;
    // For example, the list "a", null, {"k":1} becomes two texts, "a" and the JSON text of the
    // object.
    for (const auto& item : value->GetArray()) {
      if (item.IsNull()) continue;
      const auto scalar = scalarText(&item);
      list.PushBack(text(scalar ? *scalar : writeJson(item)), a_);
    }
    return list;
  }

  Json point(double x, double y) const {
    Json out(rapidjson::kObjectType);
    out.AddMember("x", jsNumber(x), a_).AddMember("y", jsNumber(y), a_);
    return out;
  }

  // `data` is taken by non-const reference because AddMember moves it into the node and leaves the
  // caller's value null. Each node is placed at 0, 0, since no position is read from the file.
  Json node(const std::string& id, NodeKind kind, Json& data) const {
    Json out(rapidjson::kObjectType);
    out.AddMember("id", text(id), a_)
        .AddMember("type", text(kindInfo(kind).name), a_)
        .AddMember("position", point(0, 0), a_)
        .AddMember("data", data, a_);
    return out;
  }

  JsonAllocator& allocator() const { return a_; }

 private:
  JsonAllocator& a_;
};

// The five data functions share this signature so that convertSpecFile can call them through one
// table of function pointers. Each reads only the fields it names, so anything else in the entry
// is dropped.
Json dataPointData(const Json& e, const Builder& b, JsonAllocator& a) {
  Json data(rapidjson::kObjectType);
  data.AddMember("label", b.textOr(e, "label", "Untitled"), a)
      .AddMember("type", b.oneOf(e, "type", kDataTypes), a)
      .AddMember("source", b.oneOf(e, "source", kSources), a)
      .AddMember("sourceDefinition", b.textOr(e, "sourceDefinition", ""), a)
      .AddMember("constraints", b.textList(e, "constraints"), a);
  return data;
}

Json componentData(const Json& e, const Builder& b, JsonAllocator& a) {
  Json data(rapidjson::kObjectType);
  data.AddMember("label", b.textOr(e, "label", "Untitled Component"), a)
      .AddMember("displays", b.textList(e, "displays"), a)
      .AddMember("captures", b.textList(e, "captures"), a);
  // Left out of the data altogether when absent or empty, where the other texts get a default.
  if (const auto ref = scalarText(member(e, "wireframeRef")); ref && !ref->empty()) {
    data.AddMember("wireframeRef", b.text(*ref), a);
  }
  return data;
}


Json transformData(const Json& e, const Builder& b, JsonAllocator& a) {
  const Json* logicEntry = member(e, "logic");
  // Both branches are existing objects, so this binds a reference without a copy. When `logic` is
  // missing or not an object, the result is type "formula" with empty content.
  const Json& logic = logicEntry != nullptr && logicEntry->IsObject() ? *logicEntry : emptyObject();
  Json logicData(rapidjson::kObjectType);
  logicData.AddMember("type", b.oneOf(logic, "type", kLogicKinds), a)
      .AddMember("content", b.textOr(logic, "content", ""), a);

  Json type = b.oneOf(e, "type", kLogicTypes);
  // Has to be read before `type` is added to `data`, because AddMember moves the value and leaves
  // null in its place.
  const bool workflow = view(type) == "workflow";
  // Files that carry no label give the description in its place.
  const auto label = scalarText(member(e, "label"));
  Json data(rapidjson::kObjectType);
  // The label falls back in two steps. No label and the description "Sum of items" gives "Sum of
  // items", and with neither the node is called "Untitled Transform". The description is also
  // stored under its own key.
  data.AddMember("label", label && !label->empty() ? b.text(*label) : b.textOr(e, "description", "Untitled Transform"), a)
      .AddMember("type", type, a)
      .AddMember("description", b.textOr(e, "description", ""), a)
      .AddMember("inputs", b.textList(e, "inputs"), a)
      .AddMember("outputs", b.textList(e, "outputs"), a)
      .AddMember("logic", logicData, a);
  // Members are kept for workflows only. A transform whose type was missing or unknown has become
  // "formula" by now, so its members are dropped.
  if (const Json* members = member(e, "members"); workflow && members != nullptr && members->IsArray()) {
    Json list(rapidjson::kArrayType);
    for (const auto& m : members->GetArray()) {
      Json out(rapidjson::kObjectType);
      out.AddMember("name", b.textOr(m, "name", ""), a);
      if (const auto id = idOf(member(m, "transformId"))) out.AddMember("transformId", b.text(*id), a);
      // A member without a logic type gets no such field, while one with an unknown value gets
      // "formula".
      if (truthy(member(m, "logicType"))) out.AddMember("logicType", b.oneOf(m, "logicType", kLogicTypes), a);
      list.PushBack(out, a);
    }
    data.AddMember("members", list, a);
  }
  return data;
}

Json tableData(const Json& e, const Builder& b, JsonAllocator& a) {
  Json columns(rapidjson::kArrayType);
  if (const Json* list = member(e, "columns"); list != nullptr && list->IsArray()) {
    // Each entry of the list becomes a column. One without a name or a known type is kept as a
    // column with an empty name and the type "string", so positions in the list do not shift.
    for (const auto& c : list->GetArray()) {
      Json column(rapidjson::kObjectType);
      column.AddMember("name", b.textOr(c, "name", ""), a).AddMember("type", b.oneOf(c, "type", kDataTypes), a);
      columns.PushBack(column, a);
    }
  }
  Json data(rapidjson::kObjectType);
  data.AddMember("label", b.textOr(e, "label", "Untitled Table"), a)
      .AddMember("sourceType", b.oneOf(e, "sourceType", kSourceTypes), a)
      .AddMember("columns", columns, a)
      .AddMember("endpoint", b.textOr(e, "endpoint", ""), a);
  return data;
}

Json actorData(const Json& e, const Builder& b, JsonAllocator& a) {
  Json data(rapidjson::kObjectType);
  data.AddMember("label", b.textOr(e, "label", "Untitled Actor"), a)
      .AddMember("actorType", b.oneOf(e, "actorType", kActorTypes), a);
  return data;
}

// Accepts a null object, so callers can pass the result of `member` as it is. Infinite and NaN
// values are replaced as well, because JSON has no way to write them.
double finiteOr(const Json* object, const char* key, double fallback) {
  const auto value = object != nullptr ? numberAt(*object, key) : std::nullopt;
  return value && std::isfinite(*value) ? *value : fallback;
}

// Builds one region of a screen. The id in the file is kept when there is one, and newId is called
// only when it is missing.
Json region(const Json& r, const std::unordered_set<std::string>& nodeIds, const IdFactory& newId, const Builder& b) {
  JsonAllocator& a = b.allocator();
  const auto id = idOf(member(r, "id"));
  Json out(rapidjson::kObjectType);
  out.AddMember("id", b.text(id ? *id : newId()), a);
  if (const auto label = scalarText(member(r, "label"))) out.AddMember("label", b.text(*label), a);
  const Json* position = member(r, "position");
  const Json* size = member(r, "size");
  Json extent(rapidjson::kObjectType);
  // Each number falls back on its own: a size that gives only a width of 40 becomes 40 by 15, and
  // a region without a position starts at 10, 10.
  extent.AddMember("width", jsNumber(finiteOr(size, "width", 20)), a)
      .AddMember("height", jsNumber(finiteOr(size, "height", 15)), a);
  out.AddMember("position", b.point(finiteOr(position, "x", 10), finiteOr(position, "y", 10)), a)
      .AddMember("size", extent, a);
  Json elementIds(rapidjson::kArrayType);
  std::unordered_set<std::string> seen;
  if (const Json* elements = member(r, "elements"); elements != nullptr && elements->IsArray()) {
    for (const auto& element : elements->GetArray()) {
      const auto nodeId = idOf(member(element, "nodeId"));
      // The order of the tests matters, as an id enters `seen` only once it is known to be an
      // imported node. With n1 imported and n9 not, the elements n1, n9, n1 give the single id n1.
      // What is dropped here is not counted in the statistics.
      if (nodeId && nodeIds.contains(*nodeId) && seen.insert(*nodeId).second) elementIds.PushBack(b.text(*nodeId), a);
    }
  }
  out.AddMember("elementIds", elementIds, a);
  if (const auto component = idOf(member(r, "componentNodeId"))) out.AddMember("componentNodeId", b.text(*component), a);
  return out;
}

Json screen(const Json& s, const std::unordered_set<std::string>& nodeIds, const IdFactory& newId, const Builder& b) {
  JsonAllocator& a = b.allocator();
  const auto id = idOf(member(s, "id"));
  Json out(rapidjson::kObjectType);
  // The file's image data is not read: the screen starts with an empty URL and a fixed size of
  // 1920 by 1080, and only the image's file name is carried over when present.
  out.AddMember("id", b.text(id ? *id : newId()), a)
      .AddMember("name", b.textOr(s, "name", "Imported Screen"), a)
      .AddMember("imageUrl", b.text(""), a)
      .AddMember("imageWidth", 1920, a)
      .AddMember("imageHeight", 1080, a);
  if (const auto file = scalarText(member(s, "imageFilename"))) {
    out.AddMember("imageFilename", b.text(*file), a);
  }
  Json regions(rapidjson::kArrayType);
  if (const Json* list = member(s, "regions"); list != nullptr && list->IsArray()) {
    for (const auto& r : list->GetArray()) regions.PushBack(region(r, nodeIds, newId, b), a);
  }
  out.AddMember("regions", regions, a);
  return out;
}

}  // namespace

// Builds nodes, then edges, then screens. The order is needed because edges and screen regions are
// checked against the ids collected from the nodes. Faulty node and edge entries are counted and
// skipped, so the conversion goes on past them.
ImportedDiagram convertSpecFile(const Json& root, const IdFactory& newId) {
  ImportedDiagram out;
  out.document = std::make_unique<JsonTree>();
  // The tree sits on the heap behind a unique_ptr, so the references to it and to its allocator
  // stay valid even if `out` is moved.
  JsonTree& doc = *out.document;
  JsonAllocator& a = doc.GetAllocator();
  const Builder b(a);
  ImportStatistics& stats = out.statistics;

  const Json* metadata = member(root, "metadata");
  const auto name = metadata != nullptr ? scalarText(member(*metadata, "projectName")) : std::nullopt;
  // A missing metadata object, a missing name and an empty name all lead to the same default.
  out.projectName = name && !name->empty() ? *name : "Imported Project";

  // Nodes, kind by kind; an id may be used once across all the lists.
  Json nodes(rapidjson::kArrayType);
  std::unordered_set<std::string> nodeIds;
  const struct {
    const char* list;
    NodeKind kind;
    Json (*data)(const Json&, const Builder&, JsonAllocator&);
    // Refers to a counter inside out.statistics, so raising it in the loop below updates the
    // result directly.
    std::size_t& count;
  } kinds[] = {
      {"dataPoints", NodeKind::Datapoint, dataPointData, stats.dataPoints},
      {"components", NodeKind::Component, componentData, stats.components},
      {"transforms", NodeKind::Transform, transformData, stats.transforms},
      {"tables", NodeKind::Table, tableData, stats.tables},
      {"actors", NodeKind::Actor, actorData, stats.actors},
  };
  for (const auto& kind : kinds) {
    const Json* list = member(root, kind.list);
    if (list == nullptr || !list->IsArray()) continue;
    for (const auto& entry : list->GetArray()) {
      const auto id = idOf(member(entry, "id"));
      // The insertion is part of the test, so an accepted id is recorded at once. If "x" appears
      // in both `dataPoints` and `tables`, the data point is kept, the table is skipped, and
      // skippedNodes rises by 1. An entry without an id is never inserted.
      if (!id || !nodeIds.insert(*id).second) {
        ++stats.skippedNodes;
        continue;
      }
      Json data = kind.data(entry.IsObject() ? entry : emptyObject(), b, a);
      nodes.PushBack(b.node(*id, kind.kind, data), a);
      ++kind.count;
    }
  }

  // Edges between imported nodes; the file's edge type is not read (there is one kind).
  Json edges(rapidjson::kArrayType);
  if (const Json* flow = member(root, "dataFlow"); flow != nullptr && flow->IsArray()) {
    for (const auto& entry : flow->GetArray()) {
      const auto from = idOf(member(entry, "from"));
      const auto to = idOf(member(entry, "to"));
      // The tests for missing ends come first because the lookups dereference both ids. A faulty
      // edge counts once in skippedEdges, however many of its ends are wrong, unlike the issue
      // total in the YAML warnings.
      if (!from || !to || !nodeIds.contains(*from) || !nodeIds.contains(*to)) {
        ++stats.skippedEdges;
        continue;
      }
      Json data(rapidjson::kObjectType);
      data.AddMember("edgeType", b.text(kFlowsTo), a);
      if (const auto label = scalarText(member(entry, "label")); label && !label->empty()) {
        data.AddMember("label", b.text(*label), a);
      }
      Json edge(rapidjson::kObjectType);
      // Edges always get a fresh id, and one given in the file is not read. Two entries with the
      // same ends therefore become two separate edges.
      edge.AddMember("id", b.text(newId()), a)
          .AddMember("source", b.text(*from), a)
          .AddMember("target", b.text(*to), a)
          .AddMember("type", "typed", a)
          .AddMember("markerEnd", edgeMarker(kFlowsTo, a), a)
          .AddMember("data", data, a);
      edges.PushBack(edge, a);
      ++stats.edges;
    }
  }

  // Screens, each with its screen node in a column at the left.
  Json screens(rapidjson::kArrayType);
  if (const Json* list = member(root, "screens"); list != nullptr && list->IsArray()) {
    // Screen nodes are placed at x 50, with y at 50, 210, 370 and so on, one step of 160 for each
    // screen.
    double y = 50;
    for (const auto& entry : list->GetArray()) {
      // An entry that is not an object still gives a screen, made entirely of defaults and named
      // "Imported Screen".
      Json made = screen(entry.IsObject() ? entry : emptyObject(), nodeIds, newId, b);
      // The screen node has to be made before the next line, because PushBack moves `made` into
      // the list and leaves it null. These nodes are not added to `nodeIds` or to the node counts,
      // and the edges are already built, so no imported edge ends at one.
      nodes.PushBack(screenNode(ScreenRef(made), newId, {50, y}, a), a);
      screens.PushBack(made, a);
      y += 160;
    }
  }

  // The finished lists are moved into the root last. `subviews` is added as an empty list, so the
  // new document has the key even though no subviews are read from the file.
  doc.SetObject();
  doc.AddMember("nodes", nodes, a)
      .AddMember("edges", edges, a)
      .AddMember("screens", screens, a)
      .AddMember("subviews", Json(rapidjson::kArrayType), a);
  return out;
}

}  // namespace pelorant
