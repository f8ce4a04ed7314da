#pragma once
// Operations that remove or rename things while keeping every reference consistent.
// Each returns the patch that performs it; none changes the document it reads.

#include "model/index.hpp"
#include "model/patch.hpp"

#include <string_view>

namespace pelorant {

/// Deleting a node: its edges, `componentNodeId` of regions that name it, its subview
/// entries, and for a screen node its screen. `elementIds` of regions are left alone.
/// Throws EngineError "not-found" when no node has the id.
DocumentPatch deleteNode(const DocumentIndex& index, std::string_view nodeId);

/// Deleting a screen from the screen list: the screen and its screen nodes with their edges.
/// Throws EngineError "not-found" when no screen has the id.
DocumentPatch deleteScreen(const DocumentIndex& index, std::string_view screenId);

/// Renaming a component: the regions promoted to it take the new label. An empty label
/// (a component saved without a name) leaves the regions' labels as they are.
DocumentPatch renameComponent(const DocumentIndex& index, std::string_view nodeId, std::string_view label);

}  // namespace pelorant
