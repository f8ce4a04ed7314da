/*
 * Finds records by id through string views and pointers into the document, so the document must
 * outlive the index and its records must stay where they are. The constructor fills the node and
 * edge maps, while the set of connected pairs waits for the first hasEdge call. To add nodes
 * without a rebuild, makeRoom comes first, then the constructor, then upsertNodes, which renews
 * only the node entries concerned.
 */
#include "model/index.hpp"

namespace pelorant {

DocumentIndex::DocumentIndex(const Document& document) : document_(&document) {
  const auto nodes = document.nodes();
  nodes_.reserve(nodes.size());
  // The first record keeps a repeated id, because emplace does not overwrite. The map then ends up
  // smaller than the list, which is how upsertNodes detects repeats.
  for (const auto node : nodes) nodes_.emplace(node.id(), &node.json());
  const auto edges = document.edges();
  edges_.reserve(edges.size());
  for (const auto edge : edges) edges_.emplace(edge.id(), &edge.json());
}

std::optional<NodeRef> DocumentIndex::node(std::string_view id) const {
  const auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::nullopt;
  return NodeRef(*it->second);
}

std::optional<EdgeRef> DocumentIndex::edge(std::string_view id) const {
  const auto it = edges_.find(id);
  if (it == edges_.end()) return std::nullopt;
  return EdgeRef(*it->second);
}

bool DocumentIndex::hasEdge(std::string_view source, std::string_view target) const {
  if (!pairs_) {
    const auto edges = document_->edges();
    pairs_.emplace();
    pairs_->reserve(edges.size());
    for (const auto edge : edges) pairs_->insert(pairKey(edge.source(), edge.target()));
  }
  return pairs_->contains(pairKey(source, target));
}

bool DocumentIndex::upsertNodes(const std::vector<std::string_view>& ids, const std::function<void()>& upsert) {
  const auto before = document_->nodes();
  if (nodes_.size() != before.size()) return false;  // some ids repeat
  std::vector<std::pair<std::string, const Json*>> held;
  held.reserve(ids.size());
  std::size_t added = 0;
  for (const std::string_view id : ids) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) {
      ++added;
    } else {
      held.emplace_back(id, it->second);
    }
  }
  if (added > 0) {
    // Appended nodes must not move the others: every entry points at a record.
    const Json* list = member(document_->json(), "nodes");
    if (list == nullptr || !list->IsArray() || list->Capacity() - list->Size() < added) return false;
  }
  // Out before the records go: a key is the text of the record it was read from.
  for (const auto& [id, node] : held) nodes_.erase(id);
  upsert();
  const auto after = document_->nodes();
  // With 3 nodes before and 1 added, the list must now hold 4, and its first record must still
  // have the old address.
  bool same = after.size() == before.size() + added && (before.size() == 0 || &after[0].json() == &before[0].json());
  for (const auto& [id, node] : held) {
    const std::string_view now = NodeRef(*node).id();
    same = same && now == id;
    nodes_.emplace(now, node);
  }
  for (std::size_t i = before.size(); same && i < after.size(); ++i) {
    // A refused insertion means the appended id is already taken, for instance because two
    // appended records share it.
    same = nodes_.emplace(after[i].id(), &after[i].json()).second;
  }
  return same;
}

void DocumentIndex::makeRoom(Document& document, std::size_t count) {
  Json* list = member(document.json(), "nodes");
  if (list == nullptr || !list->IsArray() || list->Capacity() - list->Size() >= count) return;
  list->Reserve(static_cast<rapidjson::SizeType>(list->Size() + count), document.allocator());
}

std::string DocumentIndex::pairKey(std::string_view source, std::string_view target) {
  std::string key;
  key.reserve(source.size() + target.size() + 1);
  // The zero byte keeps pairs apart: without it, "ab" to "c" and "a" to "bc" would both give
  // "abc".
  key.append(source).push_back('\0');
  key.append(target);
  return key;
}

}  // namespace pelorant
