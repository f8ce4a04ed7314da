#pragma once
// Regions of a screen and what follows from them on the canvas: the components regions are
// promoted to, and the screen node whose counters and edges mirror the screen's regions.
// Each operation returns the patch that performs it; none changes the document it reads.

#include "model/index.hpp"
#include "model/patch.hpp"
#include "support/ids.hpp"

#include <string>
#include <string_view>

namespace pelorant {

/// Replacing the regions of a screen with `regions` (a list of region records):
///  1. components of promoted regions that are gone are removed with their edges;
///  2. a promoted region whose element ids changed (in order) re-wires its component: its
///     edges are replaced by one per data point element (component → captured point,
///     point → component otherwise) and its `captures` / `displays` follow;
///  3. the screen takes the list;
///  4. the screen node (when there is one) takes the name and counts, loses every edge to a
///     node that no region lists nor is a promoted component, and gains an edge to each such
///     listed node it is not yet joined to (from it to a captured data point, else towards it).
/// Ids are made in that order. Throws "not-found" for an unknown screen, "bad-document" for
/// a malformed region.
DocumentPatch updateRegions(const DocumentIndex& index, std::string_view screenId, const Json& regions,
                            const IdFactory& newId);

struct PromoteOutcome {
  DocumentPatch patch;
  std::string nodeId;  // the new component
};

/// Promoting a region: a component at `position` labelled like the region ("Promoted
/// Region" when it has none), wired to the region's data points as in the region update, and
/// the region's `componentNodeId` set to it. The screen node is not synchronised. The
/// component's id is made first, then its edges'. Throws "not-found" for an unknown screen
/// or region, "bad-arguments" when the region is already promoted.
PromoteOutcome promoteRegion(const DocumentIndex& index, std::string_view screenId, std::string_view regionId,
                             Point position, const IdFactory& newId);

/// Demoting a region: its component and every edge touching it are removed and the region
/// forgets it; the region and its elements stay. Throws "not-found" for an unknown screen or
/// region.
DocumentPatch demoteRegion(const DocumentIndex& index, std::string_view screenId, std::string_view regionId);

}  // namespace pelorant
