/*
 * Builds patches that remove nodes or screens, or relabel regions, by scanning the document for
 * whatever refers to the target. Both deletions work out a set of node ids and a set of screen
 * ids, then hand them to removeNodes, which covers edges, regions and subviews in one pass each.
 * Records that merely lose a reference are copied with the patch's allocator, edited and adopted,
 * so the source document is only read.
 */
#include "model/integrity.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

#include <string>
#include <unordered_set>

namespace pelorant {

namespace {

using IdSet = std::unordered_set<std::string_view>;

// Calls `change` on each region of a copy of `screen`; adopts the copy into the patch when
// any call reports a change.
template <typename Change>
void changeRegions(const ScreenRef& screen, DocumentPatch& patch, Change change) {
  // First pass: a null region asks `change` only whether it would act, and the asking stops at the
  // first yes. Unaffected screens are therefore never copied and stay out of the patch. `change`
  // must give the same answer in both passes.
  bool needed = false;
  for (const auto region : Records<RegionRef>(screen.regions())) needed = needed || change(nullptr, region);
  if (!needed) return;
  Json copy(screen.json(), patch.allocator());
  if (Json* regions = member(copy, "regions")) {
    for (auto& region : regions->GetArray()) change(&region, RegionRef(region));
  }
  patch.adopt(Collection::Screens, copy);
}

// Removes the nodes in `gone` with everything that refers to them.
void removeNodes(const Document& doc, const IdSet& gone, const IdSet& goneScreens, DocumentPatch& patch) {
  for (const auto node : doc.nodes()) {
    if (gone.contains(node.id())) patch.remove(Collection::Nodes, node.id());
  }
  for (const auto edge : doc.edges()) {
    if (gone.contains(edge.source()) || gone.contains(edge.target())) patch.remove(Collection::Edges, edge.id());
  }
  for (const auto screen : doc.screens()) {
    // A screen that goes as a whole needs no region edits, so it must not also be adopted as a
    // changed copy.
    if (goneScreens.contains(screen.id())) {
      patch.remove(Collection::Screens, screen.id());
      continue;
    }
    changeRegions(screen, patch, [&](Json* region, RegionRef ref) {
      const auto component = ref.componentNodeId();
      if (!component || !gone.contains(*component)) return false;
      if (region != nullptr) eraseMember(*region, "componentNodeId");
      return true;
    });
  }
  for (const auto subview : doc.subviews()) {
    bool touched = false;
    for (const auto& entry : subview.nodePositions().GetArray()) {
      touched = touched || gone.contains(stringOr(entry, "nodeId", {}));
    }
    // Subviews that place none of the removed nodes are left out of the patch.
    if (!touched) continue;
    Json copy(subview.json(), patch.allocator());
    Json& positions = *member(copy, "nodePositions");
    Json kept(rapidjson::kArrayType);
    for (auto& entry : positions.GetArray()) {
      // PushBack moves the entry out of the copy, so the remaining positions keep their order and
      // are not copied a second time.
      if (!gone.contains(stringOr(entry, "nodeId", {}))) kept.PushBack(entry, patch.allocator());
    }
    positions = kept;
    patch.adopt(Collection::Subviews, copy);
  }
}

}  // namespace

DocumentPatch deleteNode(const DocumentIndex& index, std::string_view nodeId) {
  const auto node = index.node(nodeId);
  if (!node) throw EngineError(errc::kNotFound, "no node has the id " + quoteText(nodeId));
  IdSet goneScreens;
  // The screen goes along only when the node names one; otherwise just the node and its references
  // are removed.
  if (node->is(NodeKind::Screen) && !node->dataString("screenId").empty()) {
    goneScreens.insert(node->dataString("screenId"));
  }
  DocumentPatch patch;
  removeNodes(index.document(), {node->id()}, goneScreens, patch);
  return patch;
}

DocumentPatch deleteScreen(const DocumentIndex& index, std::string_view screenId) {
  const Document& doc = index.document();
  bool exists = false;
  // The index has no lookup for screens, hence the scan.
  for (const auto screen : doc.screens()) exists = exists || screen.id() == screenId;
  if (!exists) throw EngineError(errc::kNotFound, "no screen has the id " + quoteText(screenId));
  IdSet gone;
  for (const auto node : doc.nodes()) {
    if (node.is(NodeKind::Screen) && node.dataString("screenId") == screenId) gone.insert(node.id());
  }
  // `gone` may be empty here: a screen without screen nodes is still removed, and regions and
  // subviews then stay as they are.
  DocumentPatch patch;
  removeNodes(doc, gone, {screenId}, patch);
  return patch;
}

DocumentPatch renameComponent(const DocumentIndex& index, std::string_view nodeId, std::string_view label) {
  DocumentPatch patch;
  if (label.empty()) return patch;
  for (const auto screen : index.document().screens()) {
    changeRegions(screen, patch, [&](Json* region, RegionRef ref) {
      // A region without a component compares unequal to any id, so it is skipped. The label is
      // not compared, so a matching region puts its screen in the patch even if the text is
      // already the same.
      if (ref.componentNodeId() != nodeId) return false;
      if (region != nullptr) setMember(*region, "label", jsonString(label, patch.allocator()), patch.allocator());
      return true;
    });
  }
  return patch;
}

}  // namespace pelorant
