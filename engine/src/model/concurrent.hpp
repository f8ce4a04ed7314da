#pragma once
// Two versions of a document that were edited at the same time from a common earlier one:
// the editor's own ("mine") and the one another program wrote ("theirs"). They are merged
// entity by entity (nodes, edges, screens, subviews, by id) and, for an entity both sides
// changed, field by field:
//
// - what only one side changed is taken from that side (an edit, a new record, a deletion);
// - a field both sides changed to different values keeps mine (the editor's user wins);
//   `data` is merged one level deeper, so both sides' changes to different data fields stay;
// - a record one side deleted and the other changed is kept when I changed it and stays
//   deleted when I deleted it: in both cases my side wins, and it is reported;
// - an edge that ends on a node missing from the result keeps that node when it is mine
//   (theirs deleted it under my edge) and is dropped otherwise (I deleted its node).
//
// `hiddenNodeTypes` is merged as one value; other top-level members are theirs.

#include "model/document.hpp"
#include "model/patch.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

/// Why an entity is reported: my values replaced theirs in a field both changed, mine was
/// kept though theirs deleted it, or my deletion stands though theirs changed it.
enum class ConflictReason { BothChanged, DeletedByThem, ChangedByThem };

std::string_view conflictReasonName(ConflictReason reason);

struct MergeConflict {
  Collection collection;
  std::string id;
  ConflictReason reason;
};

struct ConcurrentMerge {
  std::shared_ptr<JsonTree> tree;  // holds the merged document
  /// What turns `mine` into the merged document.
  DocumentPatch patch;
  /// Entities where the two sides disagreed, by collection and then in merged order.
  std::vector<MergeConflict> conflicts;
  const Json& document() const { return *tree; }
};

/// Merges `mine` and `theirs`, both edited from `base`.
ConcurrentMerge mergeConcurrent(const Document& base, const Document& mine, const Document& theirs);

}  // namespace pelorant
