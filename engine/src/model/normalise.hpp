#pragma once
// Bringing stored documents and edge lists into the current shape.

#include "model/document.hpp"
#include "support/ids.hpp"

#include <vector>

namespace pelorant {

/// Completes an edge in place (kind, arrow head, renderer type). Returns whether anything
/// changed; an edge that is already normal is left exactly as it was.
bool normaliseEdge(Json& edge, JsonAllocator& allocator);

/// Normalises every edge of a list in place; returns the positions of those that changed.
std::vector<std::size_t> normaliseEdges(Json& edges, JsonAllocator& allocator);

/// The canvas representative of a screen, with a new id.
Json screenNode(const ScreenRef& screen, const IdFactory& newId, Point position, JsonAllocator& allocator);

/// Sets a screen node's `data` fields that follow its screen: label, screen id and counts.
void refreshScreenNodeData(Json& data, const ScreenRef& screen, JsonAllocator& allocator);

/// The whole load-time normalisation, in place: screens from their legacy forms, regions
/// from placements, missing screen nodes, edges, and the legacy background image.
void normaliseDocument(Document& document, const IdFactory& newId);

}  // namespace pelorant
