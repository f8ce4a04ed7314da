#pragma once
// A change to a document as data: what operations return and their callers apply.
// Its JSON form lists only what it does: "removeNodes", "restoreNodes", "upsertNodes", and
// the same three for "Edges", "Screens" and "Subviews". Removals are applied first, then
// restorations ({index, record}: the record is put back at that place, in ascending order
// of place, which is how an undo gives a list its earlier order back), then upserts (a
// record whose id exists is replaced in place, any other is appended). "hiddenNodeTypes",
// when present, replaces that list.

#include "model/document.hpp"

#include <memory>
#include <string_view>

namespace pelorant {

enum class Collection { Nodes, Edges, Screens, Subviews };

class DocumentPatch {
 public:
  DocumentPatch();

  void remove(Collection collection, std::string_view id);
  /// Adds a copy of `record`.
  void upsert(Collection collection, const Json& record);
  /// Adds `record`, which must have been built with allocator(); it is moved in.
  void adopt(Collection collection, Json& record);
  /// Replaces the document's hidden node kinds by a copy of `kinds` (a list).
  void hideNodeTypes(const Json& kinds);
  JsonAllocator& allocator() { return tree_->GetAllocator(); }

  const Json& json() const { return *tree_; }
  bool empty() const { return tree_->MemberCount() == 0; }

 private:
  Json& list(const char* key);
  std::shared_ptr<JsonTree> tree_;
};

/// Checks a patch received from outside: known lists only, ids and records well formed.
/// Throws EngineError "bad-arguments" or "bad-document".
void checkPatch(const Json& patch);

/// Applies a checked patch to `document`, copying its records into the document's arena.
void applyPatch(Document& document, const Json& patch);

}  // namespace pelorant
