#pragma once
// Lookups over one version of a document, built once per version so that questions asked
// many times (the connection check on every pointer move) cost a hash lookup.
// The index points into the document: rebuild it whenever the document changes.

#include "model/document.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelorant {

class DocumentIndex {
 public:
  explicit DocumentIndex(const Document& document);

  const Document& document() const { return *document_; }
  std::optional<NodeRef> node(std::string_view id) const;
  /// How many distinct node ids there are (fewer than nodes when some repeat an id).
  std::size_t nodeIdCount() const { return nodes_.size(); }
  std::optional<EdgeRef> edge(std::string_view id) const;
  /// Is there a stored edge from `source` to `target` (this direction only).
  bool hasEdge(std::string_view source, std::string_view target) const;

  /// Has `upsert` put new records in place of the held nodes of `ids` (leaving every other
  /// record where it was) and append the nodes of the ids not held after them, and renews
  /// the entries as a rebuild would give them. False when some held id is not one node's
  /// alone or the node list has no room for the appended nodes without moving (`upsert` is
  /// not called; nothing changes), or when the records did not come out so (rebuild the
  /// index then).
  bool upsertNodes(const std::vector<std::string_view>& ids, const std::function<void()>& upsert);

  /// Gives the document's node list room for `count` more nodes (moving the list, so call
  /// it before building anything that points into it).
  static void makeRoom(Document& document, std::size_t count);

 private:
  static std::string pairKey(std::string_view source, std::string_view target);

  const Document* document_;
  std::unordered_map<std::string_view, const Json*> nodes_;
  std::unordered_map<std::string_view, const Json*> edges_;
  // The connected pairs, built at the first question: most indexes are never asked (the
  // local server's, built for one entity write of another program).
  mutable std::optional<std::unordered_set<std::string>> pairs_;
};

}  // namespace pelorant
