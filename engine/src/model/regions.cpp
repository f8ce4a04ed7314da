/*
 * Works out what a change to a screen's regions means for the canvas and returns it as a patch.
 * The document is read but not altered, so a Builder collects the changes and remembers which
 * nodes and edges it has removed, and later steps consult it to avoid reviving or reusing them.
 * Promoting and updating share the same wiring of components to data points. Values are built with
 * the patch's allocator and then moved into it, so they must be complete before they are adopted.
 */
#include "model/regions.hpp"

#include "model/connection.hpp"
#include "model/normalise.hpp"
#include "support/errors.hpp"

#include <unordered_set>
#include <vector>

namespace pelorant {

namespace {

using IdSet = std::unordered_set<std::string_view>;

// The result is not null, since an unknown id throws; callers dereference it directly.
const Json* findScreen(const Document& doc, std::string_view screenId) {
  for (const auto screen : doc.screens()) {
    if (screen.id() == screenId) return &screen.json();
  }
  throw EngineError(errc::kNotFound, "no screen has the id \"" + std::string(screenId) + "\"");
}

// Takes the bare list so that the same search serves both the stored regions and the incoming
// ones.
std::optional<RegionRef> findRegion(const Json& regions, std::string_view regionId) {
  for (const auto region : Records<RegionRef>(regions)) {
    if (region.id() == regionId) return region;
  }
  return std::nullopt;
}

RegionRef requireRegion(const ScreenRef& screen, std::string_view regionId) {
  const auto region = findRegion(screen.regions(), regionId);
  if (!region) throw EngineError(errc::kNotFound, "no region has the id \"" + std::string(regionId) + "\"");
  return *region;
}

// Order matters: [a, b] and [b, a] count as different, which makes the update wire the component
// again.
bool sameIds(const Json& a, const Json& b) {
  if (a.Size() != b.Size()) return false;
  for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// Decides the direction of an edge: captured points are targets, while other data points are
// sources.
bool isCaptured(const NodeRef& node) { return node.is(NodeKind::Datapoint) && node.source() == "captured"; }

// A patch being built, which remembers what it removed so that later steps see the result.
class Builder {
 public:
  // The index and the id factory are held by reference, so both must outlive the builder.
  Builder(const DocumentIndex& index, const IdFactory& newId) : index_(index), newId_(newId) {}

  DocumentPatch patch;

  void removeEdge(std::string_view id) {
    // An edge can touch two removed components; the set keeps its id from entering the patch
    // twice.
    if (goneEdges_.insert(id).second) patch.remove(Collection::Edges, id);
  }
  bool edgeGone(std::string_view id) const { return goneEdges_.contains(id); }

  void removeNodeWithEdges(std::string_view nodeId) {
    // Does nothing for an id without a node or one already removed, so edges naming an absent node
    // are left alone here.
    if (!index_.node(nodeId) || !goneNodes_.insert(nodeId).second) return;
    patch.remove(Collection::Nodes, nodeId);
    removeEdgesTouching(nodeId);
  }
  bool nodeGone(std::string_view id) const { return goneNodes_.contains(id); }

  void removeEdgesTouching(std::string_view nodeId) {
    // Searches the document's edges, so edges added to this patch are not affected. That lets a
    // component lose its old edges and then receive new ones.
    for (const auto edge : index_.document().edges()) {
      if (edge.source() == nodeId || edge.target() == nodeId) removeEdge(edge.id());
    }
  }

  void addEdge(std::string_view source, std::string_view target) {
    Json edge = flowsToEdge(newId_(), source, target, patch.allocator());
    patch.adopt(Collection::Edges, edge);
  }

  // The component's edges and lists follow the data points among `elementIds`. Writes the
  // lists into `data` (a copy in the patch's arena).
  void wireComponent(std::string_view componentId, const Json& elementIds, Json& data) {
    JsonAllocator& a = patch.allocator();
    Json captures(rapidjson::kArrayType);
    Json displays(rapidjson::kArrayType);
    // For a captured point p1, another data point p2 and a node b that is no data point, captures
    // becomes [p1], displays becomes [p2], and the edges are component to p1 and p2 to component.
    // The element b is passed over.
    for (const auto& element : elementIds.GetArray()) {
      if (!element.IsString()) continue;
      const auto node = index_.node(view(element));
      if (!node || !node->is(NodeKind::Datapoint)) continue;
      if (isCaptured(*node)) {
        captures.PushBack(jsonString(node->id(), a), a);
        addEdge(componentId, node->id());
      } else {
        displays.PushBack(jsonString(node->id(), a), a);
        addEdge(node->id(), componentId);
      }
    }
    // Both lists are set even when empty, so ids from an earlier wiring do not linger.
    setMember(data, "captures", std::move(captures), a);
    setMember(data, "displays", std::move(displays), a);
  }

 private:
  const DocumentIndex& index_;
  const IdFactory& newId_;
  // Both sets hold views, so the text of the ids must outlive the builder.
  IdSet goneNodes_;
  IdSet goneEdges_;
};

void checkRegions(const Json& regions) {
  if (!regions.IsArray()) throwBadDocument("regions", "must be a list, not " + std::string(describeType(regions)));
  // A screen with these regions must pass the screen check; it names the offending region.
  JsonTree probe;
  probe.SetObject();
  probe.AddMember("id", "screen", probe.GetAllocator())
      .AddMember("regions", Json(regions, probe.GetAllocator()), probe.GetAllocator());
  try {
    checkScreen(probe, "screen");
  } catch (const EngineError& error) {
    // The wrapper screen is not part of the caller's input, so its prefix is cut: a path beginning
    // screen.regions is reported as beginning regions. The error code is kept.
    std::string message = error.what();
    const std::string prefix = "screen.";
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    throw EngineError(error.code(), message);
  }
}

}  // namespace

DocumentPatch updateRegions(const DocumentIndex& index, std::string_view screenId, const Json& regions,
                            const IdFactory& newId) {
  // Comes before the screen lookup, so malformed regions are reported even if the screen id is
  // unknown too. The code below then relies on their shape.
  checkRegions(regions);
  const Document& doc = index.document();
  const ScreenRef screen(*findScreen(doc, screenId));
  Builder build(index, newId);
  JsonAllocator& a = build.patch.allocator();

  // 1. Components of promoted regions that are gone.
  for (const auto before : Records<RegionRef>(screen.regions())) {
    const auto component = before.componentNodeId();
    if (component && !findRegion(regions, before.id())) build.removeNodeWithEdges(*component);
  }

  // 2. Components whose region's elements changed.
  for (const auto region : Records<RegionRef>(regions)) {
    const auto componentId = region.componentNodeId();
    if (!componentId) continue;
    const auto component = index.node(*componentId);
    // A component may be missing from the canvas or have been removed in step 1; upserting it here
    // would bring it back.
    if (!component || build.nodeGone(*componentId)) continue;
    const auto before = findRegion(screen.regions(), region.id());
    // Skipping an unchanged list keeps the component's present edges and their ids. A region with
    // no earlier version has nothing to compare with and is wired.
    if (before && sameIds(before->elementIds(), region.elementIds())) continue;
    build.removeEdgesTouching(*componentId);
    Json node(component->json(), a);
    Json* data = member(node, "data");
    if (data == nullptr || !data->IsObject()) {
      setMember(node, "data", Json(rapidjson::kObjectType), a);
      data = member(node, "data");
    }
    build.wireComponent(*componentId, region.elementIds(), *data);
    build.patch.adopt(Collection::Nodes, node);
  }

  // 3. The screen takes the list.
  Json updated(screen.json(), a);
  setMember(updated, "regions", Json(regions, a), a);
  const ScreenRef next(updated);

  // 4. The screen node follows.
  std::vector<std::string_view> listed;
  IdSet inScreen;
  const auto note = [&](std::string_view id) {
    // Keeps the first mention of each id. This order fixes the order in which new edges, and so
    // their ids, are made.
    if (inScreen.insert(id).second) listed.push_back(id);
  };
  for (const auto region : Records<RegionRef>(next.regions())) {
    for (const auto& element : region.elementIds().GetArray()) {
      if (element.IsString()) note(view(element));
    }
  }
  // A second pass, so that components come after the elements of all regions.
  for (const auto region : Records<RegionRef>(next.regions())) {
    if (const auto component = region.componentNodeId()) note(*component);
  }
  for (const auto node : doc.nodes()) {
    if (!node.is(NodeKind::Screen) || node.dataString("screenId") != screenId) continue;
    const std::string_view screenNodeId = node.id();
    Json copy(node.json(), a);
    Json* data = member(copy, "data");
    if (data == nullptr || !data->IsObject()) {
      setMember(copy, "data", Json(rapidjson::kObjectType), a);
      data = member(copy, "data");
    }
    refreshScreenNodeData(*data, next, a);
    build.patch.adopt(Collection::Nodes, copy);

    // Nodes that already share an edge with this screen node, in either direction. With a, b and c
    // listed and edges to a and x, the edge to x is removed, a is noted here, and b and c get new
    // edges.
    IdSet joined;
    for (const auto edge : doc.edges()) {
      // Edges dropped in steps 1 and 2 must not count as joining anything.
      if (build.edgeGone(edge.id())) continue;
      const bool from = edge.source() == screenNodeId;
      const bool to = edge.target() == screenNodeId;
      if (!from && !to) continue;
      const std::string_view other = from ? edge.target() : edge.source();
      if (inScreen.contains(other)) {
        joined.insert(other);
      } else {
        build.removeEdge(edge.id());
      }
    }
    for (const std::string_view id : listed) {
      const auto member = index.node(id);
      // Listed ids may have no node on the canvas, or may name a component removed above; an edge
      // to either would lead nowhere.
      if (!member || build.nodeGone(id) || id == screenNodeId || joined.contains(id)) continue;
      if (isCaptured(*member)) {
        build.addEdge(screenNodeId, id);
      } else {
        build.addEdge(id, screenNodeId);
      }
    }
  }
  // Adopted last because the move empties `updated`, which `next` reads throughout step 4.
  build.patch.adopt(Collection::Screens, updated);
  return std::move(build.patch);
}

PromoteOutcome promoteRegion(const DocumentIndex& index, std::string_view screenId, std::string_view regionId,
                             Point position, const IdFactory& newId) {
  const ScreenRef screen(*findScreen(index.document(), screenId));
  const RegionRef region = requireRegion(screen, regionId);
  // Tests the region's own field, so it refuses even when the component's node is no longer on the
  // canvas.
  if (region.componentNodeId()) {
    throw EngineError(errc::kBadArguments, "the region \"" + std::string(regionId) + "\" is already promoted");
  }
  Builder build(index, newId);
  JsonAllocator& a = build.patch.allocator();
  PromoteOutcome outcome;
  outcome.nodeId = newId();

  const auto label = region.label();
  Json data(rapidjson::kObjectType);
  // An empty label is treated like a missing one.
  data.AddMember("label", jsonString(label && !label->empty() ? *label : "Promoted Region", a), a)
      .AddMember("wireframeRef", jsonString(region.id(), a), a);
  build.wireComponent(outcome.nodeId, region.elementIds(), data);
  data.AddMember("createdFromScreenId", jsonString(screenId, a), a);
  Json at(rapidjson::kObjectType);
  at.AddMember("x", jsNumber(position.x), a).AddMember("y", jsNumber(position.y), a);
  Json node(rapidjson::kObjectType);
  node.AddMember("id", jsonString(outcome.nodeId, a), a)
      .AddMember("type", jsonString(kindInfo(NodeKind::Component).name, a), a)
      .AddMember("position", at, a)
      .AddMember("data", data, a);
  build.patch.adopt(Collection::Nodes, node);

  Json updated(screen.json(), a);
  // The copy certainly has a regions list, since requireRegion found a region in the original.
  for (auto& entry : member(updated, "regions")->GetArray()) {
    if (RegionRef(entry).id() == regionId) setMember(entry, "componentNodeId", jsonString(outcome.nodeId, a), a);
  }
  build.patch.adopt(Collection::Screens, updated);
  outcome.patch = std::move(build.patch);
  return outcome;
}

DocumentPatch demoteRegion(const DocumentIndex& index, std::string_view screenId, std::string_view regionId) {
  const ScreenRef screen(*findScreen(index.document(), screenId));
  const RegionRef region = requireRegion(screen, regionId);
  DocumentPatch patch;
  const auto component = region.componentNodeId();
  // A region that is not promoted yields an empty patch, not an error.
  if (!component) return patch;
  // Demoting creates no edges and so needs no ids, but the builder keeps a reference to a factory.
  // A named one lives long enough.
  const IdFactory none = [] { return std::string(); };
  Builder build(index, none);
  // If the component's node is already gone this adds nothing, and the region still drops its
  // reference below.
  build.removeNodeWithEdges(*component);
  JsonAllocator& a = build.patch.allocator();
  Json updated(screen.json(), a);
  for (auto& entry : member(updated, "regions")->GetArray()) {
    if (RegionRef(entry).id() == regionId) eraseMember(entry, "componentNodeId");
  }
  build.patch.adopt(Collection::Screens, updated);
  return std::move(build.patch);
}

}  // namespace pelorant
