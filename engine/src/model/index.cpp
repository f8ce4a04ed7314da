#include "model/index.hpp"

namespace pelorant {

DocumentIndex::DocumentIndex(const Document& document) : document_(&document) {
  const auto nodes = document.nodes();
  nodes_.reserve(nodes.size());
  for (const auto node : nodes) nodes_.emplace(node.id(), &node.json());
  const auto edges = document.edges();
  edges_.reserve(edges.size());
  pairs_.reserve(edges.size());
  for (const auto edge : edges) {
    edges_.emplace(edge.id(), &edge.json());
    pairs_.insert(pairKey(edge.source(), edge.target()));
  }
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
  return pairs_.contains(pairKey(source, target));
}

std::string DocumentIndex::pairKey(std::string_view source, std::string_view target) {
  std::string key;
  key.reserve(source.size() + target.size() + 1);
  key.append(source).push_back('\0');
  key.append(target);
  return key;
}

}  // namespace pelorant
