/*
 * Brings a loaded document to the current shape in place, replacing former field names and lists
 * and filling in defaults. normaliseDocument runs the steps in a fixed order: the lists first,
 * then the fields of each screen, then the screen nodes, which read those fields, and finally the
 * edges and the background image. Each former member is erased once its value has been taken over
 * or passed over. The edge and screen node helpers work on single records too, so they can serve
 * other callers.
 */
#include "model/normalise.hpp"

#include "model/kinds.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace pelorant {

namespace {

Json point(Point p, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  out.AddMember("x", jsNumber(p.x), a).AddMember("y", jsNumber(p.y), a);
  return out;
}

Json regionFromPlacement(const Json& placement, const IdFactory& newId, JsonAllocator& a) {
  std::string id(stringOr(placement, "id", {}));
  if (id.empty()) id = newId();
  Point at;
  if (const Json* position = member(placement, "position")) {
    // The placement is a centre point and the region a corner with a size, so half of 8 x 5 is
    // subtracted. A placement at (50, 50) gives a region at (46, 47.5); one at (3, 1) is held at
    // (0, 0) instead of going negative.
    at = {std::max(0.0, numberAt(*position, "x").value_or(0) - 4),
          std::max(0.0, numberAt(*position, "y").value_or(0) - 2.5)};
  }
  Json size(rapidjson::kObjectType);
  size.AddMember("width", 8, a).AddMember("height", 5, a);
  Json elements(rapidjson::kArrayType);
  const std::string_view source = stringOr(placement, "sourceNodeId", {});
  if (!source.empty()) elements.PushBack(jsonString(source, a), a);
  Json region(rapidjson::kObjectType);
  region.AddMember("id", jsonString(id, a), a)
      .AddMember("position", point(at, a), a)
      .AddMember("size", size, a)
      .AddMember("elementIds", elements, a);
  return region;
}

// Moves a legacy field's value into the current one when that is missing or ill-typed.
void adoptLegacy(Json& screen, const char* current, const char* legacy, bool (Json::*wanted)() const,
                 JsonAllocator& a) {
  const Json* now = member(screen, current);
  const bool has = now != nullptr && (now->*wanted)();
  if (!has) {
    Json* old = member(screen, legacy);
    if (old != nullptr && ((*old).*wanted)()) {
      // The value is taken out before setMember runs, because adding a member can move the
      // object's members and leave `old` dangling. Assignment in RapidJSON moves and leaves null
      // behind.
      Json moved;
      moved = *old;  // moves
      setMember(screen, current, std::move(moved), a);
    }
  }
  // The former field goes even when the current one was kept, so a usable current value always
  // wins.
  eraseMember(screen, legacy);
}

// Each former field is adopted before its default is set; the other way round, the default would
// count as a current value. A screen with only `screenshotWidth` 800 thus keeps 800, and one with
// neither field gets 1920. The file name has no default and may stay absent.
void rebuildScreen(Json& screen, const IdFactory& newId, JsonAllocator& a) {
  adoptLegacy(screen, "imageUrl", "screenshotUrl", &Json::IsString, a);
  if (const Json* url = member(screen, "imageUrl"); url == nullptr || !url->IsString()) {
    setMember(screen, "imageUrl", Json(""), a);
  }
  adoptLegacy(screen, "imageWidth", "screenshotWidth", &Json::IsNumber, a);
  if (!numberAt(screen, "imageWidth")) setMember(screen, "imageWidth", Json(1920), a);
  adoptLegacy(screen, "imageHeight", "screenshotHeight", &Json::IsNumber, a);
  if (!numberAt(screen, "imageHeight")) setMember(screen, "imageHeight", Json(1080), a);
  adoptLegacy(screen, "imageFilename", "screenshotFilename", &Json::IsString, a);

  const Json* regions = member(screen, "regions");
  // An existing `regions` array wins even when it is empty, and the placements are then dropped
  // unread.
  if (regions == nullptr || !regions->IsArray()) {
    Json made(rapidjson::kArrayType);
    if (const Json* placements = member(screen, "placements"); placements != nullptr && placements->IsArray()) {
      for (const auto& placement : placements->GetArray()) {
        // Entries that are not objects are passed over and yield no region.
        if (placement.IsObject()) made.PushBack(regionFromPlacement(placement, newId, a), a);
      }
    }
    setMember(screen, "regions", std::move(made), a);
  }
  eraseMember(screen, "placements");
}

}  // namespace

bool normaliseEdge(Json& edge, JsonAllocator& a) {
  const EdgeRef ref(edge);
  // The kind comes from `data.edgeType`, then `type`, then "flows-to". It is held as a copy
  // because `type` is overwritten below before the kind is stored. An edge with type "flows-to"
  // and no data ends up with type "typed" and `data.edgeType` "flows-to".
  std::string kind(ref.dataString("edgeType"));
  if (kind.empty()) kind = std::string(stringOr(edge, "type", {}));
  if (kind.empty()) kind = std::string(kFlowsTo);

  bool changed = false;
  const Json* marker = member(edge, "markerEnd");
  if (marker == nullptr || marker->IsNull()) {
    setMember(edge, "markerEnd", edgeMarker(kind, a), a);
    changed = true;
  }
  if (stringOr(edge, "type", {}) != "typed") {
    setMember(edge, "type", Json("typed"), a);
    changed = true;
  }
  if (ref.dataString("edgeType").empty()) {
    Json* data = member(edge, "data");
    if (data == nullptr || !data->IsObject()) {
      setMember(edge, "data", Json(rapidjson::kObjectType), a);
      // Looked up again because setMember may have added the member, in which case the earlier
      // pointer was null.
      data = member(edge, "data");
    }
    setMember(*data, "edgeType", jsonString(kind, a), a);
    changed = true;
  }
  // A second run on the same edge returns false, since the marker, type and kind are all in place
  // by then.
  return changed;
}

// Returns the positions of the edges that were altered, in ascending order. `edges` must be an
// array.
std::vector<std::size_t> normaliseEdges(Json& edges, JsonAllocator& a) {
  std::vector<std::size_t> changed;
  for (rapidjson::SizeType i = 0; i < edges.Size(); ++i) {
    if (normaliseEdge(edges[i], a)) changed.push_back(i);
  }
  return changed;
}

// Sets only these four members, so anything else in `data` survives a refresh.
void refreshScreenNodeData(Json& data, const ScreenRef& screen, JsonAllocator& a) {
  setMember(data, "label", jsonString(screen.name(), a), a);
  setMember(data, "screenId", jsonString(screen.id(), a), a);
  setMember(data, "regionCount", Json(static_cast<std::uint64_t>(screen.regionCount())), a);
  setMember(data, "elementCount", Json(static_cast<std::uint64_t>(screen.elementCount())), a);
}

Json screenNode(const ScreenRef& screen, const IdFactory& newId, Point position, JsonAllocator& a) {
  Json data(rapidjson::kObjectType);
  refreshScreenNodeData(data, screen, a);
  Json node(rapidjson::kObjectType);
  node.AddMember("id", jsonString(newId(), a), a)
      .AddMember("type", jsonString(kindInfo(NodeKind::Screen).name, a), a)
      .AddMember("position", point(position, a), a)
      .AddMember("data", data, a);
  return node;
}

void normaliseDocument(Document& document, const IdFactory& newId) {
  Json& root = document.json();
  JsonAllocator& a = document.allocator();

  // 1. Screens, from their former name when the current one is absent.
  if (const Json* screens = member(root, "screens"); screens == nullptr || !screens->IsArray()) {
    Json adopted(rapidjson::kArrayType);
    if (Json* legacy = member(root, "subCanvases"); legacy != nullptr && legacy->IsArray()) {
      // A legacy screen that cannot be read is set aside like any other damaged record.
      for (rapidjson::SizeType i = 0; i < legacy->Size(); ++i) {
        try {
          // The check comes before the move, so a rejected record is still whole when it is set
          // aside. Its index is the position in the former list, not in `screens`.
          checkScreen((*legacy)[i], "subCanvases[" + std::to_string(i) + "]");
          adopted.PushBack((*legacy)[i], a);  // moves
        } catch (const EngineError& e) {
          document.setAsideRecord("screens", i, e.what(), (*legacy)[i]);
        }
      }
    }
    setMember(root, "screens", std::move(adopted), a);
  }
  eraseMember(root, "subCanvases");
  // Every list exists from here on; members of the root no longer move.
  for (const char* key : {"nodes", "edges"}) {
    if (const Json* list = member(root, key); list == nullptr || !list->IsArray()) {
      setMember(root, key, Json(rapidjson::kArrayType), a);
    }
  }
  Json& nodes = *member(root, "nodes");
  Json& edges = *member(root, "edges");
  Json& screens = *member(root, "screens");

  // 2-3. Current field names, regions from placements.
  for (auto& screen : screens.GetArray()) rebuildScreen(screen, newId, a);

  // 4. A screen node for every screen that has none, stacked at x 50.
  std::unordered_set<std::string> represented;
  for (const auto node : Records<NodeRef>(nodes)) {
    if (node.is(NodeKind::Screen) && !node.dataString("screenId").empty()) {
      represented.emplace(node.dataString("screenId"));
    }
  }
  // Only screens that get a new node take a place in the stack: three of them land at y 50, 210
  // and 370.
  double y = 50;
  for (const auto screen : Records<ScreenRef>(screens)) {
    if (represented.contains(std::string(screen.id()))) continue;
    nodes.PushBack(screenNode(screen, newId, {50, y}, a), a);
    y += 160;
  }

  // 5. Edges, and the former single background image as a leading image node.
  normaliseEdges(edges, a);
  if (const Json* background = member(root, "backgroundImage"); background != nullptr && background->IsObject()) {
    bool hasImage = false;
    // One image node of any origin is enough to keep the background from being added; it is then
    // simply erased.
    for (const auto node : Records<NodeRef>(nodes)) hasImage = hasImage || node.is(NodeKind::Image);
    if (!hasImage) {
      Json data(rapidjson::kObjectType);
      for (const char* key : {"url", "width", "height", "opacity"}) {
        // Absent members are left out instead of being given defaults. The keys are string
        // literals, so they can be referenced without a copy.
        if (const Json* value = member(*background, key)) data.AddMember(rapidjson::StringRef(key), Json(*value, a), a);
      }
      Json image(rapidjson::kObjectType);
      image.AddMember("id", jsonString(newId(), a), a)
          .AddMember("type", jsonString(kindInfo(NodeKind::Image).name, a), a)
          .AddMember("position", point({0, 0}, a), a)
          .AddMember("data", data, a);
      // RapidJSON arrays only append, so a leading node means building a new list and moving the
      // old records in behind it.
      Json reordered(rapidjson::kArrayType);
      reordered.Reserve(nodes.Size() + 1, a);
      reordered.PushBack(image, a);
      for (auto& node : nodes.GetArray()) reordered.PushBack(node, a);  // moves
      // The assignment moves the new list into the root's member, so the reference `nodes` stays
      // valid, but pointers to individual nodes taken earlier do not.
      nodes = reordered;
    }
  }
  eraseMember(root, "backgroundImage");
}

}  // namespace pelorant
