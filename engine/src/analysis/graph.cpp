#include "analysis/graph.hpp"

#include "support/text.hpp"

#include <algorithm>
#include <atomic>
#include <functional>

#include <unordered_map>

namespace pelorant {

const Json* workflowMembers(const FlowGraph::Node& node) {
  if (!node.isWorkflow()) return nullptr;
  const Json* members = member(*node.data, "members");
  return members != nullptr && members->IsArray() ? members : nullptr;
}

std::optional<std::string_view> memberTransformId(const Json& step) {
  const std::string_view id = stringOr(step, "transformId", {});
  if (id.empty()) return std::nullopt;
  return id;
}

FlowGraph::Vertex FlowGraph::nodeVertex(std::string_view id) const {
  const auto node = index_->node(id);
  if (!node) return kNoVertex;
  return static_cast<Vertex>(&node->json() - firstNode_);
}

FlowGraph::Node FlowGraph::readNode(NodeRef ref, Vertex vertex) const {
  const std::string_view type = ref.type();
  const auto kind = parseKind(type);
  const Json& data = ref.data();
  std::string_view subtype, source;
  if (kind == NodeKind::Datapoint) {
    subtype = stringOr(data, "type", "string");
    source = stringOr(data, "source", "captured");
  } else if (kind == NodeKind::Transform) {
    subtype = stringOr(data, "type", "formula");
  }
  return {ref, ref.id(), type, kind, stringOr(data, "label", {}), &data, subtype, source, vertex, false};
}

std::string FlowGraph::fold(const Node& node) {
  return node.kind != NodeKind::Image && node.kind != NodeKind::Screen ? foldLabel(node.label) : std::string();
}

void FlowGraph::markMembers() {
  // Workflow members: every id named as a step's transform, whatever its kind.
  std::vector<bool> isMember(nodes_.size(), false);
  for (const Node& node : nodes_) {
    const Json* members = workflowMembers(node);
    if (members == nullptr) continue;
    for (const Json& step : members->GetArray()) {
      if (const auto id = memberTransformId(step)) {
        if (const Vertex v = nodeVertex(*id); v != kNoVertex) isMember[v] = true;
      }
    }
  }
  for (Node& node : nodes_) node.member = isMember[node.vertex];
}

namespace {
std::uint64_t nextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}
}  // namespace

FlowGraph::FlowGraph(const DocumentIndex& index)
    : index_(&index), serial_(nextSerial()), renewedAt_(index.document().nodes().size(), 0) {
  const Document& doc = index.document();
  const auto nodes = doc.nodes();
  if (nodes.size() > 0) firstNode_ = &nodes[0].json();
  nodes_.reserve(nodes.size());
  folded_.resize(nodes.size());
  const bool unique = index.nodeIdCount() == nodes.size();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeRef ref = nodes[i];
    // Without repeated ids (the usual case) every node is its own vertex.
    nodes_.push_back(readNode(ref, unique ? static_cast<Vertex>(i) : nodeVertex(ref.id())));
    folded_[i] = fold(nodes_.back());
  }
  markMembers();

  // Edge ends: node ids first, then the ids that name no node.
  const auto edges = doc.edges();
  std::vector<Vertex>& sources = edgeSources_;
  std::vector<Vertex>& targets = edgeTargets_;
  sources.resize(edges.size());
  targets.resize(edges.size());
  std::unordered_map<std::string_view, Vertex> missing;
  Vertex next = static_cast<Vertex>(nodes_.size());
  const auto vertexOf = [&](std::string_view id) {
    const Vertex v = nodeVertex(id);
    if (v != kNoVertex) return v;
    const auto [it, added] = missing.emplace(id, next);
    if (added) {
      ++next;
      otherIds_.push_back(id);
    }
    return it->second;
  };
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const EdgeRef edge = edges[e];
    sources[e] = vertexOf(edge.source());
    targets[e] = vertexOf(edge.target());
  }

  // Incoming and outgoing lists, each in edge order.
  inStart_.assign(std::size_t{next} + 1, 0);
  outStart_.assign(std::size_t{next} + 1, 0);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    ++inStart_[targets[e] + 1];
    ++outStart_[sources[e] + 1];
  }
  for (std::size_t v = 0; v < next; ++v) {
    inStart_[v + 1] += inStart_[v];
    outStart_[v + 1] += outStart_[v];
  }
  in_.resize(edges.size());
  out_.resize(edges.size());
  std::vector<std::uint32_t> inAt(inStart_.begin(), inStart_.end() - 1), outAt(outStart_.begin(), outStart_.end() - 1);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    in_[inAt[targets[e]]++] = sources[e];
    out_[outAt[sources[e]]++] = targets[e];
  }
}

bool FlowGraph::labelCompared(std::uint32_t i) const {
  const Node& node = nodes_[i];
  return !node.member && node.kind != NodeKind::Image && node.kind != NodeKind::Screen && !folded_[i].empty();
}

const std::vector<bool>& FlowGraph::labelsShared() const {
  if (shared_) return *shared_;
  // Sorted by a hash of the label, then by the label where hashes agree, the nodes that
  // share a label stand together. The order is kept from ask to ask: nodes read again
  // since the last (or whose membership changed with them) leave it and come back where
  // their label now sorts.
  const std::hash<std::string_view> hash;
  const auto before = [&](const std::pair<std::size_t, std::uint32_t>& a, const std::pair<std::size_t, std::uint32_t>& b) {
    return a.first != b.first ? a.first < b.first : folded_[a.second] < folded_[b.second];
  };
  if (inOrder_.size() != nodes_.size()) {
    order_.clear();
    order_.reserve(nodes_.size());
    inOrder_.assign(nodes_.size(), false);
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      if (!labelCompared(i)) continue;
      order_.emplace_back(hash(folded_[i]), i);
      inOrder_[i] = true;
    }
    std::sort(order_.begin(), order_.end(), before);
  } else {
    std::vector<bool> moved(nodes_.size(), false);
    std::vector<std::uint32_t> back;
    for (const Vertex v : renewed_) moved[v] = true;
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      if (labelCompared(i) != inOrder_[i]) moved[i] = true;
      if (moved[i] && labelCompared(i)) back.push_back(i);
    }
    std::erase_if(order_, [&](const auto& entry) { return moved[entry.second]; });
    for (const std::uint32_t i : back) {
      const std::pair<std::size_t, std::uint32_t> entry(hash(folded_[i]), i);
      order_.insert(std::lower_bound(order_.begin(), order_.end(), entry, before), entry);
    }
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      if (moved[i]) inOrder_[i] = labelCompared(i);
    }
  }
  renewed_.clear();

  std::vector<bool> shared(nodes_.size(), false);
  for (std::size_t run = 0; run < order_.size();) {
    std::size_t end = run + 1;
    while (end < order_.size() && folded_[order_[end].second] == folded_[order_[run].second]) ++end;
    if (end - run >= 2) {
      for (std::size_t k = run; k < end; ++k) shared[order_[k].second] = true;
    }
    run = end;
  }
  shared_ = std::move(shared);
  return *shared_;
}

bool FlowGraph::renewNodes(const std::vector<std::string_view>& ids) {
  const auto records = index_->document().nodes();
  if (index_->nodeIdCount() != records.size() || records.size() < nodes_.size()) return false;
  if (records.size() > 0) {
    // Built without nodes, the graph learns where they start from the first appended.
    if (firstNode_ == nullptr) firstNode_ = &records[0].json();
    if (firstNode_ != &records[0].json()) return false;
  }
  const std::size_t held = nodes_.size();
  if (!otherIds_.empty()) {
    // An appended node whose id an edge already names turns that edge's end into a node's
    // vertex: left to a rebuild.
    for (std::size_t i = held; i < records.size(); ++i) {
      if (std::find(otherIds_.begin(), otherIds_.end(), records[i].id()) != otherIds_.end()) return false;
    }
  }
  for (const std::string_view id : ids) {
    if (nodeVertex(id) == kNoVertex) return false;
  }
  shared_.reset();
  ++renewals_;
  bool reshaped = false;
  if (records.size() > held) {
    append(held);
    for (std::size_t i = held; i < nodes_.size(); ++i) reshaped = reshaped || nodes_[i].isWorkflow() || nodes_[i].member;
    // The vertices of ids that name no node come after the nodes: they moved.
    reshaped = reshaped || !otherIds_.empty();
  }
  // Only workflows name steps, so only a workflow among them (before or after) can change
  // any node's membership.
  for (const std::string_view id : ids) {
    const Vertex v = nodeVertex(id);
    if (v >= held) continue;  // appended, read above
    reshaped = reshaped || nodes_[v].isWorkflow();
    const bool member = nodes_[v].member;
    nodes_[v] = readNode(index_->document().nodes()[v], v);
    nodes_[v].member = member;
    folded_[v] = fold(nodes_[v]);
    reshaped = reshaped || nodes_[v].isWorkflow();
    renewed_.push_back(v);
    renewedAt_[v] = renewals_;
  }
  if (reshaped) {
    markMembers();
    reshapedAt_ = renewals_;
  }
  return true;
}

void FlowGraph::append(std::size_t from) {
  const auto records = index_->document().nodes();
  const std::size_t added = records.size() - from;
  // Node vertices stay in node order before the others, which move up to make room.
  const auto moveUp = [&](std::vector<Vertex>& vertices) {
    for (Vertex& v : vertices) {
      if (v >= from) v += static_cast<Vertex>(added);
    }
  };
  if (!otherIds_.empty()) {
    for (auto* vertices : {&in_, &out_, &edgeSources_, &edgeTargets_}) moveUp(*vertices);
  }
  inStart_.insert(inStart_.begin() + static_cast<std::ptrdiff_t>(from), added, inStart_[from]);
  outStart_.insert(outStart_.begin() + static_cast<std::ptrdiff_t>(from), added, outStart_[from]);
  renewedAt_.resize(records.size(), renewals_);
  folded_.resize(records.size());
  for (std::size_t i = from; i < records.size(); ++i) {
    nodes_.push_back(readNode(records[i], static_cast<Vertex>(i)));
    folded_[i] = fold(nodes_[i]);
  }
  // Label order kept from the last ask: the new nodes are not in it yet, and join it where
  // their labels sort when they are compared.
  if (inOrder_.size() == from) inOrder_.resize(records.size(), false);
  // A new node is a step when some workflow already names its id.
  std::vector<std::string_view> fresh;
  for (std::size_t i = from; i < records.size(); ++i) fresh.push_back(nodes_[i].id);
  std::sort(fresh.begin(), fresh.end());
  for (const Node& node : nodes_) {
    const Json* members = workflowMembers(node);
    if (members == nullptr) continue;
    for (const Json& step : members->GetArray()) {
      const auto id = memberTransformId(step);
      if (id && std::binary_search(fresh.begin(), fresh.end(), *id)) nodes_[nodeVertex(*id)].member = true;
    }
  }
}

}  // namespace pelorant
