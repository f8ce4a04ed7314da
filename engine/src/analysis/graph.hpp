#pragma once
// The diagram as the analyses read it, built once per question in time linear in the
// document: each node's facts read once, workflow members set apart, and every edge
// resolved to the vertices at its ends, with the incoming and outgoing lists of each.
//
// A vertex stands for one id. Vertex i < nodes().size() is node i's id when node i is the
// first node with that id; ids that edges name but no node carries get vertices after the
// nodes. The graph points into the document: it lives no longer than the index it reads.

#include "model/index.hpp"
#include "model/kinds.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant {

class FlowGraph {
 public:
  using Vertex = std::uint32_t;
  static constexpr Vertex kNoVertex = UINT32_MAX;

  struct Node {
    NodeRef ref;
    std::string_view id;
    std::string_view type;  // the stored kind name, whatever it is
    std::optional<NodeKind> kind;
    std::string_view label;  // empty when absent
    const Json* data;        // the kind's fields (an empty object when absent)
    // data.type with the reader's default: a data point's data type ("string"), a
    // transform's logic type ("formula"); empty for other kinds.
    std::string_view subtype;
    std::string_view source;  // a data point's source ("captured" when absent)
    Vertex vertex;            // the vertex of this node's id
    bool member;              // a step of some workflow, out of every rule but the workflow rules

    bool isWorkflow() const { return kind == NodeKind::Transform && subtype == "workflow"; }
  };

  explicit FlowGraph(const DocumentIndex& index);

  /// Reads again the nodes of `ids` after they were replaced in place by nodes of the same
  /// ids, or appended after the others, the edges and every other record as they were, and
  /// the index renewed: the graph is then as one built anew. False, when the graph cannot
  /// follow (ids repeat, one is not a node's, an appended node's id is already the end of
  /// an edge): build it anew then.
  bool renewNodes(const std::vector<std::string_view>& ids);

  /// Which graph this is: no two graphs built in one process share it.
  std::uint64_t serial() const { return serial_; }
  /// How many times renewNodes() read nodes again; node i was last read again (or appended)
  /// at renewedAt(i) (0 when never).
  std::uint64_t renewals() const { return renewals_; }
  std::uint64_t renewedAt(std::size_t i) const { return renewedAt_[i]; }
  /// The last renewal that may have changed more than the nodes read again and the facts
  /// their neighbours read of them: a workflow was among them (before or after), or an
  /// appended node is a workflow's step, so the membership of nodes and what workflows read
  /// of their steps may have changed; or the vertices of ids that name no node moved up
  /// past appended nodes. 0 when none did.
  std::uint64_t reshapedAt() const { return reshapedAt_; }

  const Document& document() const { return index_->document(); }
  std::span<const Node> nodes() const { return nodes_; }
  std::size_t vertexCount() const { return inStart_.size() - 1; }

  /// The node whose id the vertex stands for, or nullptr when no node carries it.
  const Node* nodeAt(Vertex v) const { return v < nodes_.size() ? &nodes_[v] : nullptr; }
  /// The same, but only when that node is not a workflow member.
  const Node* scopedAt(Vertex v) const {
    const Node* node = nodeAt(v);
    return node != nullptr && !node->member ? node : nullptr;
  }
  /// The id a vertex stands for.
  std::string_view vertexId(Vertex v) const { return v < nodes_.size() ? nodes_[v].id : otherIds_[v - nodes_.size()]; }
  /// The vertex of a node id, or kNoVertex when no node carries it.
  Vertex nodeVertex(std::string_view id) const;

  /// The source of every edge that ends at `v`, in edge order.
  std::span<const Vertex> sourcesOf(Vertex v) const { return {in_.data() + inStart_[v], in_.data() + inStart_[v + 1]}; }
  /// The target of every edge that starts at `v`, in edge order.
  std::span<const Vertex> targetsOf(Vertex v) const {
    return {out_.data() + outStart_[v], out_.data() + outStart_[v + 1]};
  }
  /// The vertices at the ends of edge `e` (in document order).
  Vertex edgeSource(std::size_t e) const { return edgeSources_[e]; }
  Vertex edgeTarget(std::size_t e) const { return edgeTargets_[e]; }
  bool connected(Vertex v) const { return inStart_[v] != inStart_[v + 1] || outStart_[v] != outStart_[v + 1]; }

  /// Node i's label, trimmed and lower-cased (empty for images and screens, whose labels
  /// are never compared).
  const std::string& foldedLabel(std::size_t i) const { return folded_[i]; }

  /// By node: does another node have its folded label, both of them compared for repeated
  /// labels (no workflow member, image or screen, and a label that folds to some text).
  const std::vector<bool>& labelsShared() const;

 private:
  Node readNode(NodeRef ref, Vertex vertex) const;
  static std::string fold(const Node& node);
  void markMembers();
  void append(std::size_t from);

  const DocumentIndex* index_;
  std::uint64_t serial_;
  std::uint64_t renewals_ = 0, reshapedAt_ = 0;
  std::vector<std::uint64_t> renewedAt_;
  const Json* firstNode_ = nullptr;
  std::vector<Node> nodes_;
  std::vector<std::string> folded_;
  std::vector<std::string_view> otherIds_;  // ids of the vertices after the nodes
  std::vector<std::uint32_t> inStart_, outStart_;
  std::vector<Vertex> in_, out_;
  std::vector<Vertex> edgeSources_, edgeTargets_;  // by edge
  bool labelCompared(std::uint32_t i) const;
  mutable std::optional<std::vector<bool>> shared_;  // labelsShared(), once asked for
  // What labelsShared() last sorted: (label hash, node) of the nodes compared then, which
  // of the nodes those were, and the nodes read again since.
  mutable std::vector<std::pair<std::size_t, std::uint32_t>> order_;
  mutable std::vector<bool> inOrder_;
  mutable std::vector<Vertex> renewed_;
};

/// The `members` of a workflow, or nullptr when it has no such list or is no workflow.
const Json* workflowMembers(const FlowGraph::Node& node);
/// A workflow member's `transformId`, or nothing when it has none (or an empty one).
std::optional<std::string_view> memberTransformId(const Json& member);

}  // namespace pelorant
