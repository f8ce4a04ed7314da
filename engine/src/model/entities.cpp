/*
 * Compares, merges and edits the nodes, edges and screens of a document. Creating, updating and
 * deleting leave the document alone: they check the request against a DocumentIndex and return a
 * DocumentPatch with the records to store or remove. entityEvents turns such a patch, as JSON,
 * into a list of events and needs the index from before the patch to tell created from updated.
 * mergeDocument instead builds a whole new document from a partial one, and diffEntities compares
 * two documents by id. A table with one row per kind supplies the names, list keys and check
 * functions they share.
 */
#include "model/entities.hpp"

#include "model/integrity.hpp"
#include "model/normalise.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelorant {

namespace {

struct KindTable {
  EntityKind kind;
  std::string_view name;
  const char* documentKey;
  Collection collection;
  void (*check)(const Json&, const std::string&);
};

// tableOf() uses the enum value as an array index, so the rows must stand in the order of
// EntityKind's values. A new kind needs its row at the matching place.
constexpr std::array<KindTable, 3> kEntityKinds{{
    {EntityKind::Node, "node", "nodes", Collection::Nodes, checkNode},
    {EntityKind::Edge, "edge", "edges", Collection::Edges, checkEdge},
    {EntityKind::Screen, "screen", "screens", Collection::Screens, checkScreen},
}};

const KindTable& tableOf(EntityKind kind) { return kEntityKinds[static_cast<std::size_t>(kind)]; }

const Json& emptyList() {
  static const Json list(rapidjson::kArrayType);
  return list;
}

// The records of one collection; screens fall back to their legacy list.
const Json& records(const Json& root, EntityKind kind) {
  const Json* list = member(root, tableOf(kind).documentKey);
  // The legacy list is used just when "screens" is missing or not a list. An empty "screens" list
  // still wins, so the two are not mixed.
  if ((list == nullptr || !list->IsArray()) && kind == EntityKind::Screen) list = member(root, "subCanvases");
  return list != nullptr && list->IsArray() ? *list : emptyList();
}

// Records by id, first occurrence winning; records without a string id are skipped.
std::unordered_map<std::string_view, const Json*> byId(const Json& list) {
  std::unordered_map<std::string_view, const Json*> out;
  out.reserve(list.Size());
  for (const auto& record : list.GetArray()) {
    if (!record.IsObject()) continue;
    const std::string_view id = stringOr(record, "id", {});
    if (!id.empty()) out.emplace(id, &record);
  }
  return out;
}

// Created and updated ids follow the order of the new list, deleted ids that of the old one. With
// a and b before, and a changed b and c after, b is updated, c created and a deleted. Moving a
// record within its list is not a change.
EntityChanges diffList(const Json& before, const Json& after) {
  EntityChanges changes;
  const auto old = byId(before);
  const auto now = byId(after);
  std::unordered_set<std::string_view> seen;
  for (const auto& record : after.GetArray()) {
    if (!record.IsObject()) continue;
    const std::string_view id = stringOr(record, "id", {});
    // With a repeated id the first record counts, the same one byId() keeps, so both sides are
    // compared by their first occurrence.
    if (id.empty() || !seen.insert(id).second) continue;
    const auto found = old.find(id);
    if (found == old.end()) {
      changes.created.emplace_back(id);
    } else if (!sameJson(*found->second, record)) {
      changes.updated.emplace_back(id);
    }
  }
  std::unordered_set<std::string_view> gone;
  for (const auto& record : before.GetArray()) {
    if (!record.IsObject()) continue;
    const std::string_view id = stringOr(record, "id", {});
    if (!id.empty() && !now.contains(id) && gone.insert(id).second) changes.deleted.emplace_back(id);
  }
  return changes;
}

// The pointer leads into the document's tree and not to the temporary view, so it is still good
// after the view is gone.
const Json* find(const DocumentIndex& index, EntityKind kind, std::string_view id) {
  switch (kind) {
    case EntityKind::Node:
      if (const auto node = index.node(id)) return &node->json();
      return nullptr;
    case EntityKind::Edge:
      if (const auto edge = index.edge(id)) return &edge->json();
      return nullptr;
    case EntityKind::Screen:
      for (const auto screen : index.document().screens()) {
        if (screen.id() == id) return &screen.json();
      }
      return nullptr;
  }
  return nullptr;
}

[[noreturn]] void notFound(EntityKind kind, std::string_view id) {
  throw EngineError(errc::kNotFound, "no " + std::string(entityKindName(kind)) + " has the id " + quoteText(id));
}

// The shape check accepts any string as an end; here it must also be the id of a node in the
// index. Source is tested first, so it is the one named when both are unknown.
void requireEnds(const DocumentIndex& index, const Json& edge) {
  for (const char* end : {"source", "target"}) {
    const std::string_view id = stringOr(edge, end, {});
    if (!index.node(id)) {
      throw EngineError(errc::kBadArguments,
                        std::string("the edge's ") + end + " " + quoteText(id) + " names no node");
    }
  }
}

// Null is replaced like a missing member, but a given value of the wrong type is left as it is.
void setDefault(Json& record, const char* key, Json&& value, JsonAllocator& a) {
  const Json* present = member(record, key);
  if (present == nullptr || present->IsNull()) setMember(record, key, std::move(value), a);
}

Json point(double x, double y, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  out.AddMember("x", jsNumber(x), a).AddMember("y", jsNumber(y), a);
  return out;
}

// The screen nodes of `screen` whose data no longer follows it, brought up to date.
void followScreen(const DocumentIndex& index, const ScreenRef& screen, DocumentPatch& patch) {
  for (const auto node : index.document().nodes()) {
    if (!node.is(NodeKind::Screen) || node.dataString("screenId") != screen.id()) continue;
    // Works on a copy so that the comparison below can tell whether the refresh changed anything.
    // Nodes that already match the screen stay out of the patch.
    Json copy(node.json(), patch.allocator());
    Json* data = member(copy, "data");
    if (data == nullptr || !data->IsObject()) {
      setMember(copy, "data", Json(rapidjson::kObjectType), patch.allocator());
      data = member(copy, "data");
    }
    refreshScreenNodeData(*data, screen, patch.allocator());
    if (!sameJson(copy, node.json())) patch.adopt(Collection::Nodes, copy);
  }
}

Json event(std::string_view type, std::string_view id, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  out.AddMember("type", jsonString(type, a), a).AddMember("entityId", jsonString(id, a), a);
  return out;
}

}  // namespace

std::optional<EntityKind> parseEntityKind(std::string_view name) {
  for (const auto& t : kEntityKinds) {
    if (t.name == name) return t.kind;
  }
  return std::nullopt;
}

std::string_view entityKindName(EntityKind kind) { return tableOf(kind).name; }

const EntityChanges& DocumentDiff::of(EntityKind kind) const {
  switch (kind) {
    case EntityKind::Node:
      return nodes;
    case EntityKind::Edge:
      return edges;
    case EntityKind::Screen:
      return screens;
  }
  return nodes;
}

// The changes must live in the given tree, since they become the root of the merged document. A
// member given there replaces the whole member of the base: a "nodes" list is not merged node by
// node.
Document mergeDocument(const Document& base, std::shared_ptr<JsonTree> tree, Json& changes) {
  if (!changes.IsObject()) {
    throw EngineError(errc::kBadArguments, "the document changes must be an object, not " +
                                               std::string(describeType(changes)));
  }
  auto& a = tree->GetAllocator();
  // The members of `base` to keep, found by name before `changes` grows.
  std::vector<const Json::Member*> kept;
  {
    // These views point at the names inside the changes. RapidJSON keeps short strings in the
    // value itself and AddMember may move the members, so the set must be gone before the first
    // one is added.
    std::unordered_set<std::string_view> given;
    given.reserve(changes.MemberCount());
    for (auto it = changes.MemberBegin(); it != changes.MemberEnd(); ++it) given.insert(view(it->name));
    const bool screensGiven = given.contains("screens");
    const bool nodesGiven = given.contains("nodes");
    for (auto it = base.json().MemberBegin(); it != base.json().MemberEnd(); ++it) {
      const std::string_view key = view(it->name);
      if (given.contains(key)) continue;
      // Two members are dropped because of a list with another name: new screens displace the old
      // "subCanvases", and new nodes displace "backgroundImage".
      if ((key == "subCanvases" && screensGiven) || (key == "backgroundImage" && nodesGiven)) continue;
      kept.push_back(&*it);
    }
  }
  std::vector<std::string> keptNames;
  for (const Json::Member* m : kept) {
    keptNames.emplace_back(view(m->name));
    // Name and value are copied into the allocator of the new tree, and the base keeps its own.
    changes.AddMember(Json(m->name, a), Json(m->value, a), a);
  }
  // The constructor checks and mends the records again, so a bad record in the changes is set
  // aside and does not make the merge throw.
  Document merged(std::move(tree), changes);
  // A list taken over from `base` keeps the records reading set aside from it.
  for (const auto& name : keptNames) merged.keepSetAside(base, name);
  return merged;
}

DocumentDiff diffEntities(const Document& before, const Document& after) {
  DocumentDiff diff;
  diff.nodes = diffList(records(before.json(), EntityKind::Node), records(after.json(), EntityKind::Node));
  diff.edges = diffList(records(before.json(), EntityKind::Edge), records(after.json(), EntityKind::Edge));
  diff.screens = diffList(records(before.json(), EntityKind::Screen), records(after.json(), EntityKind::Screen));
  return diff;
}

// The id and defaults come first, then the shape check, then the tests against the index, which
// need a valid id. The patch gets no record until all have passed. createdId is set before the
// duplicate test, so it can hold a value even when this throws.
DocumentPatch createEntity(const DocumentIndex& index, EntityKind kind, const Json& entity, const IdFactory& newId,
                           std::string& createdId) {
  const KindTable& table = tableOf(kind);
  if (!entity.IsObject()) {
    throw EngineError(errc::kBadArguments, "the " + std::string(table.name) + " must be an object, not " +
                                               std::string(describeType(entity)));
  }
  DocumentPatch patch;
  auto& a = patch.allocator();
  Json record(entity, a);
  const Json* given = member(record, "id");
  // Missing, null and "" all ask for a new id, with the prefix "node-" or "edge-" but none for a
  // screen. Another type, such as 7, is kept here and refused by the check.
  if (given == nullptr || given->IsNull() || (given->IsString() && given->GetStringLength() == 0)) {
    const std::string prefix = kind == EntityKind::Screen ? "" : std::string(table.name) + "-";
    setMember(record, "id", jsonString(prefix + newId(), a), a);
  }
  const Document& doc = index.document();
  switch (kind) {
    case EntityKind::Node: {
      // The default place moves 20 along both axes for each node already there: with 3 nodes the
      // new one lands at (160, 160).
      const double step = 20.0 * static_cast<double>(doc.nodes().size());
      setDefault(record, "type", Json("datapoint"), a);
      setDefault(record, "position", point(100 + step, 100 + step, a), a);
      setDefault(record, "data", Json(rapidjson::kObjectType), a);
      break;
    }
    case EntityKind::Edge:
      // The shape is checked before normaliseEdge as well as after it, so that function gets an
      // edge whose id and ends are known to be strings.
      checkEdge(record, "edge");
      normaliseEdge(record, a);
      break;
    case EntityKind::Screen:
      setDefault(record, "name", Json("Untitled Screen"), a);
      setDefault(record, "imageUrl", Json(""), a);
      setDefault(record, "imageWidth", Json(1920), a);
      setDefault(record, "imageHeight", Json(1080), a);
      setDefault(record, "regions", Json(rapidjson::kArrayType), a);
      break;
  }
  table.check(record, std::string(table.name));
  createdId = std::string(stringOr(record, "id", {}));
  if (find(index, kind, createdId) != nullptr) {
    throw EngineError(errc::kBadArguments,
                      "a " + std::string(table.name) + " with the id " + quoteText(createdId) + " already exists");
  }
  if (kind == EntityKind::Edge) requireEnds(index, record);
  if (kind == EntityKind::Screen) {
    // A new screen also gets a node, and these stack in a column at x = 50: with 2 screens
    // present, y is 50 + 160 * 2 = 370.
    const double y = 50 + 160 * static_cast<double>(doc.screens().size());
    const IdFactory nodeId = [&newId] { return "node-" + newId(); };
    Json node = screenNode(ScreenRef(record), nodeId, {50, y}, a);
    patch.adopt(Collection::Screens, record);
    patch.adopt(Collection::Nodes, node);
  } else {
    patch.adopt(table.collection, record);
  }
  return patch;
}

DocumentPatch updateEntity(const DocumentIndex& index, EntityKind kind, std::string_view id, const Json& changes,
                           DataUpdate dataUpdate) {
  const KindTable& table = tableOf(kind);
  const Json* current = find(index, kind, id);
  if (current == nullptr) notFound(kind, id);
  if (!changes.IsObject()) {
    throw EngineError(errc::kBadArguments, "the changes must be an object, not " + std::string(describeType(changes)));
  }
  // Sending the same id back is accepted, so a caller can pass a whole record. Null, a number or a
  // different string is refused.
  if (const Json* newId = member(changes, "id"); newId != nullptr && !(newId->IsString() && view(*newId) == id)) {
    throw EngineError(errc::kBadArguments, "the id of a " + std::string(table.name) + " cannot be changed");
  }
  DocumentPatch patch;
  auto& a = patch.allocator();
  Json record(*current, a);
  MemberIndex fields(record);
  for (auto it = changes.MemberBegin(); it != changes.MemberEnd(); ++it) {
    const std::string_view key = view(it->name);
    // Fetched anew on each turn, because setting a member may add or replace data and leave an
    // older pointer stale.
    Json* data = fields.find("data");
    // The merge goes one level deep: {"a": 1, "b": {"c": 2}} changed with {"b": {"d": 3}} becomes
    // {"a": 1, "b": {"d": 3}}. If either side is not an object, data is replaced as a whole.
    if (key == "data" && dataUpdate == DataUpdate::Merge && it->value.IsObject() && data != nullptr &&
        data->IsObject()) {
      MemberIndex dataFields(*data);
      for (auto field = it->value.MemberBegin(); field != it->value.MemberEnd(); ++field) {
        dataFields.set(view(field->name), Json(field->value, a), a);
      }
    } else {
      fields.set(key, Json(it->value, a), a);
    }
  }
  if (kind == EntityKind::Edge) {
    checkEdge(record, "edge");
    normaliseEdge(record, a);
    requireEnds(index, record);
  }
  table.check(record, std::string(table.name));
  // Stands after normalising and checking, so a change that ends in the same record gives an empty
  // patch, while an invalid one still throws.
  if (sameJson(record, *current)) return patch;
  // Uses the new screen record, not the one in the index, so the nodes that show the screen change
  // in the same patch.
  if (kind == EntityKind::Screen) followScreen(index, ScreenRef(record), patch);
  patch.adopt(table.collection, record);
  return patch;
}

DocumentPatch deleteEntity(const DocumentIndex& index, EntityKind kind, std::string_view id) {
  switch (kind) {
    case EntityKind::Node:
      return deleteNode(index, id);
    case EntityKind::Screen:
      return deleteScreen(index, id);
    case EntityKind::Edge:
      break;
  }
  // Without this test an unknown id would give a patch that removes nothing; with it the caller
  // gets a not-found error.
  if (!index.edge(id)) notFound(kind, id);
  DocumentPatch patch;
  patch.remove(Collection::Edges, id);
  return patch;
}

// Kinds are reported primary first, then in table order: for Screen that is screen, node, edge.
// Within a kind, removals come before upserts.
Json entityEvents(const DocumentIndex& before, const Json& patch, EntityKind primary, JsonAllocator& a) {
  Json events(rapidjson::kArrayType);
  // Edges removed together with a node they touch travel in that node's event.
  std::unordered_map<std::string_view, std::vector<std::string_view>> edgesOfNode;
  std::unordered_set<std::string_view> carried;
  const Json* removedNodes = member(patch, "removeNodes");
  if (const Json* removedEdges = member(patch, "removeEdges"); removedEdges != nullptr && removedNodes != nullptr) {
    std::unordered_set<std::string_view> goneNodes;
    for (const auto& nodeId : removedNodes->GetArray()) goneNodes.insert(view(nodeId));
    for (const auto& edgeId : removedEdges->GetArray()) {
      const auto edge = before.edge(view(edgeId));
      if (!edge) continue;
      for (const std::string_view end : {edge->source(), edge->target()}) {
        if (goneNodes.contains(end)) {
          edgesOfNode[end].push_back(view(edgeId));
          carried.insert(view(edgeId));
          // Stops at the first end that is gone, so an edge between two removed nodes is listed
          // once, with its source.
          break;
        }
      }
    }
  }

  std::vector<EntityKind> order{primary};
  for (const auto& t : kEntityKinds) {
    if (t.kind != primary) order.push_back(t.kind);
  }
  for (const EntityKind kind : order) {
    const std::string name(tableOf(kind).name);
    const std::string plural = kind == EntityKind::Node ? "Nodes" : kind == EntityKind::Edge ? "Edges" : "Screens";
    if (const Json* removed = member(patch, ("remove" + plural).c_str())) {
      for (const auto& removedId : removed->GetArray()) {
        const std::string_view id = view(removedId);
        // Such an edge is already named in its node's removedEdgeIds, so a separate event would
        // report it twice.
        if (kind == EntityKind::Edge && carried.contains(id)) continue;
        if (find(before, kind, id) == nullptr) continue;
        Json e = event(name + ":deleted", id, a);
        if (kind == EntityKind::Node) {
          Json list(rapidjson::kArrayType);
          if (const auto it = edgesOfNode.find(id); it != edgesOfNode.end()) {
            for (const auto edgeId : it->second) list.PushBack(jsonString(edgeId, a), a);
          }
          // Added to each node deletion, as an empty list when no edge went with the node.
          e.AddMember("removedEdgeIds", list, a);
        }
        events.PushBack(e, a);
      }
    }
    if (const Json* upserts = member(patch, ("upsert" + plural).c_str())) {
      for (const auto& record : upserts->GetArray()) {
        const std::string_view id = stringOr(record, "id", {});
        // Looked up in the state before the patch. The state after it would hold the record either
        // way, and new records would be reported as updated.
        const bool exists = find(before, kind, id) != nullptr;
        Json e = event(name + (exists ? ":updated" : ":created"), id, a);
        e.AddMember("entity", Json(record, a), a);
        events.PushBack(e, a);
      }
    }
  }
  return events;
}

}  // namespace pelorant
