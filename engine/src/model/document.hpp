#pragma once
// The diagram document. It is held as the JSON tree it was read from, so nothing a reader
// does not know is ever lost; the record types below are views that read that tree with
// the defaults a reader assumes when a field is absent.
//
// Reading checks the shape once (ids, ends of edges, positions, the lists themselves); after
// that the views never fail. A damaged record does not make the whole document unreadable:
// reading mends what it can (a node without a kind is a data point, a node without a position
// stands at (0, 0), an edge without an id gets one made from its ends) and sets aside what it
// cannot. Set-aside records are not part of the lists the views and methods see, and writing
// the document puts them back where they were, exactly as they were read.

#include "model/kinds.hpp"
#include "support/json.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

/// A node record: `id`, `type` (the kind), `position`, `data`, optional `hidden` and `class`.
class NodeRef {
 public:
  explicit NodeRef(const Json& json) : json_(&json) {}
  const Json& json() const { return *json_; }
  std::string_view id() const { return stringOr(*json_, "id", {}); }
  std::string_view type() const { return stringOr(*json_, "type", {}); }
  std::optional<NodeKind> kind() const { return parseKind(type()); }
  bool is(NodeKind kind) const { return this->kind() == kind; }
  Point position() const;
  /// The kind's fields (an empty object when absent).
  const Json& data() const;
  std::string_view dataString(std::string_view key, std::string_view fallback = {}) const {
    return stringOr(data(), key, fallback);
  }
  std::string_view label() const { return dataString("label"); }
  /// Data type of a data point ("string" when absent).
  std::string_view dataType() const { return dataString("type", "string"); }
  /// Source of a data point ("captured" when absent).
  std::string_view source() const { return dataString("source", "captured"); }

 private:
  const Json* json_;
};

/// An edge record: `id`, `source`, `target`, handles (absent, null or a handle id), `type`,
/// `markerEnd`, `data` (`edgeType`, `label`, `shadowed`, `shadowPosition`).
class EdgeRef {
 public:
  explicit EdgeRef(const Json& json) : json_(&json) {}
  const Json& json() const { return *json_; }
  std::string_view id() const { return stringOr(*json_, "id", {}); }
  std::string_view source() const { return stringOr(*json_, "source", {}); }
  std::string_view target() const { return stringOr(*json_, "target", {}); }
  std::optional<std::string_view> sourceHandle() const { return handle("sourceHandle"); }
  std::optional<std::string_view> targetHandle() const { return handle("targetHandle"); }
  /// The `data` object, or nullptr when absent or null.
  const Json* data() const;
  std::string_view dataString(std::string_view key, std::string_view fallback = {}) const;
  bool dataFlag(std::string_view key) const;

 private:
  std::optional<std::string_view> handle(std::string_view key) const;
  const Json* json_;
};

/// A region of a screen: positions and sizes in percent of the image.
class RegionRef {
 public:
  explicit RegionRef(const Json& json) : json_(&json) {}
  const Json& json() const { return *json_; }
  std::string_view id() const { return stringOr(*json_, "id", {}); }
  std::optional<std::string_view> label() const;
  Point position() const;
  Size size() const;
  /// The ids of the nodes that appear in the region (an empty list when absent).
  const Json& elementIds() const;
  std::optional<std::string_view> componentNodeId() const;

 private:
  const Json* json_;
};

/// An annotated screen: `id`, `name`, image fields and `regions`.
class ScreenRef {
 public:
  explicit ScreenRef(const Json& json) : json_(&json) {}
  const Json& json() const { return *json_; }
  std::string_view id() const { return stringOr(*json_, "id", {}); }
  std::string_view name() const { return stringOr(*json_, "name", {}); }
  /// The regions (an empty list when absent or not a list).
  const Json& regions() const;
  std::size_t regionCount() const { return regions().Size(); }
  std::size_t elementCount() const;

 private:
  const Json* json_;
};

/// A subview: `id`, `name`, `description` and `nodePositions` (`nodeId`, `x`, `y`).
class SubviewRef {
 public:
  explicit SubviewRef(const Json& json) : json_(&json) {}
  const Json& json() const { return *json_; }
  std::string_view id() const { return stringOr(*json_, "id", {}); }
  const Json& nodePositions() const;

 private:
  const Json* json_;
};

/// Iterates a JSON list as views of type Ref.
template <typename Ref>
class Records {
 public:
  explicit Records(const Json& list) : begin_(list.Begin()), end_(list.End()) {}
  class iterator {
   public:
    explicit iterator(const Json* at) : at_(at) {}
    Ref operator*() const { return Ref(*at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const Json* at_;
  };
  iterator begin() const { return iterator(begin_); }
  iterator end() const { return iterator(end_); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  Ref operator[](std::size_t i) const { return Ref(begin_[i]); }

 private:
  const Json* begin_;
  const Json* end_;
};

/// A record reading could not use, kept verbatim: the list it was in, its place there and why.
struct SetAsideRecord {
  std::string list;
  std::size_t index = 0;
  std::string reason;
  /// The record's JSON text, exactly as it was read.
  std::string text;
};

/// A diagram document (a project's `canvas_state`): `nodes`, `edges`, `screens`,
/// `subviews`, `hiddenNodeTypes`, and whatever else it carries.
class Document {
 public:
  /// Takes `root` (an object inside `tree`), mending damaged records and setting aside those
  /// that cannot be mended. Throws EngineError "bad-document" naming the place only when the
  /// document as a whole cannot be read: not an object, a list that is not a list.
  Document(std::shared_ptr<JsonTree> tree, Json& root);
  /// Reads a document from JSON text.
  static Document parse(std::string_view text);

  /// How many records reading mended.
  std::size_t repaired() const { return repaired_; }
  /// The records reading set aside, by list and then place.
  const std::vector<SetAsideRecord>& setAside() const { return setAside_; }
  /// Keeps the set-aside records of `other`'s list `list` with this document's (a merge that
  /// took the list over from `other`).
  void keepSetAside(const Document& other, std::string_view list);
  /// Sets aside a record that a later step of reading could not use (legacy screens).
  void setAsideRecord(std::string_view list, std::size_t index, std::string reason, const Json& record);

  Records<NodeRef> nodes() const { return Records<NodeRef>(list("nodes")); }
  Records<EdgeRef> edges() const { return Records<EdgeRef>(list("edges")); }
  Records<ScreenRef> screens() const { return Records<ScreenRef>(list("screens")); }
  Records<SubviewRef> subviews() const { return Records<SubviewRef>(list("subviews")); }

  const Json& json() const { return *root_; }
  /// For changes in place; call Document::checked() afterwards when the shape may differ.
  Json& json() { return *root_; }
  JsonAllocator& allocator() { return tree_->GetAllocator(); }
  /// The document as JSON text, the set-aside records back in their places.
  std::string write(int indent = -1) const;

 private:
  const Json& list(std::string_view key) const;

  std::shared_ptr<JsonTree> tree_;
  Json* root_;
  std::size_t repaired_ = 0;
  std::vector<SetAsideRecord> setAside_;
};

/// Checks the shape of a single record; `where` names it in the error ("nodes[3]").
void checkNode(const Json& node, const std::string& where);
void checkEdge(const Json& edge, const std::string& where);
void checkScreen(const Json& screen, const std::string& where);
void checkSubview(const Json& subview, const std::string& where);

[[noreturn]] void throwBadDocument(const std::string& where, std::string_view problem);

}  // namespace pelorant
