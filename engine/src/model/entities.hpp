#pragma once
// Documents seen entity by entity: a partial document laid over a stored one, the nodes,
// edges and screens that differ between two versions of a document, and the operations
// that create, update or delete one node, edge or screen. Operations return the patch that
// performs them; the change events a patch causes are derived from it, so a listener can
// apply the same change to its own copy of the document.

#include "model/index.hpp"
#include "model/patch.hpp"
#include "support/ids.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

enum class EntityKind { Node, Edge, Screen };

/// "node", "edge" or "screen"; nothing for any other name.
std::optional<EntityKind> parseEntityKind(std::string_view name);
std::string_view entityKindName(EntityKind kind);

/// `changes` laid over `base`: each top-level member of `changes` replaces the one of
/// `base`, members it omits are kept. Legacy members that a current one supersedes are
/// dropped with it (`subCanvases` when `screens` is given, `backgroundImage` when `nodes`
/// is given), so they cannot come back on the next load. The result is built on `changes`
/// itself (a value of `tree`), so a large change is not copied. Throws EngineError
/// "bad-arguments" when `changes` is not an object and "bad-document" when the result is
/// not a well-formed document.
Document mergeDocument(const Document& base, std::shared_ptr<JsonTree> tree, Json& changes);

/// Ids of the records of one collection that differ between two documents.
struct EntityChanges {
  std::vector<std::string> created;  // in the order of the later document
  std::vector<std::string> updated;  // in the order of the later document
  std::vector<std::string> deleted;  // in the order of the earlier document
  bool empty() const { return created.empty() && updated.empty() && deleted.empty(); }
};

struct DocumentDiff {
  EntityChanges nodes;
  EntityChanges edges;
  EntityChanges screens;
  bool empty() const { return nodes.empty() && edges.empty() && screens.empty(); }
  const EntityChanges& of(EntityKind kind) const;
};

/// Nodes, edges and screens created, changed (by value: member order does not count) or
/// removed between `before` and `after`. A document without `screens` is read through
/// its legacy `subCanvases`. Records without an id are not entities and are ignored.
DocumentDiff diffEntities(const Document& before, const Document& after);

/// How an update treats the record's `data`: merged one level deep (the given fields win,
/// the others stay) or replaced as a whole.
enum class DataUpdate { Merge, Replace };

/// Creates one entity. A missing id is made from `newId` ("node-" or "edge-" followed by a
/// new id for nodes and edges, the new id itself for screens). Defaults: a node is a
/// "datapoint" at (100 + 20n, 100 + 20n) for n nodes before it, with empty `data`; an edge
/// is completed by edge normalisation and must join two existing nodes; a screen is
/// "Untitled Screen", 1920 x 1080, without image or regions, and gets its screen node.
/// Throws EngineError "bad-arguments" (an id that exists, an edge end that names no node)
/// or "bad-document" (a malformed record).
DocumentPatch createEntity(const DocumentIndex& index, EntityKind kind, const Json& entity, const IdFactory& newId,
                           std::string& createdId);

/// Updates one entity: each member of `changes` replaces the record's, except `data`,
/// which follows `dataUpdate`. An edge stays normalised and joined to existing nodes; the
/// screen nodes of an updated screen follow its name and counts. Changes that leave the
/// record as it was give an empty patch. Throws EngineError "not-found" for an unknown id,
/// "bad-arguments" for a change of id and "bad-document" for a malformed result.
DocumentPatch updateEntity(const DocumentIndex& index, EntityKind kind, std::string_view id, const Json& changes,
                           DataUpdate dataUpdate);

/// Deletes one entity with everything that refers to it (a node's edges, a screen's screen
/// nodes). Throws EngineError "not-found" for an unknown id.
DocumentPatch deleteEntity(const DocumentIndex& index, EntityKind kind, std::string_view id);

/// The change events of applying `patch` to the indexed document, as a list of
/// {type, entityId, entity?, removedEdgeIds?} in `allocator`. Types are the entity kind and
/// "created", "updated" or "deleted" ("node:created", ...). Events of the `primary` kind
/// come first, then nodes, edges and screens; in each, deletions before the rest. Edges
/// removed with a deleted node are listed in its `removedEdgeIds` instead of events of
/// their own. Subviews cause no events.
Json entityEvents(const DocumentIndex& before, const Json& patch, EntityKind primary, JsonAllocator& allocator);

}  // namespace pelorant
