/*
 * Turns validation findings into proposed nodes, each with a place on the canvas and, where one
 * applies, a score for how well a stored node already fills the role. Drafts are collected first,
 * in finding order, then placed and scored one after another. Placement shares one grid of
 * occupied boxes that starts with the stored nodes and gains each suggestion as it is placed, so
 * an earlier suggestion can push a later one aside. Scoring shares a cache of label comparisons. A
 * separate step writes the finished list as JSON for the canvas.
 */
#include "analysis/suggestions.hpp"

#include "support/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pelorant {

namespace {

using Node = FlowGraph::Node;

enum class Side : std::uint8_t { Left, Right, Top, Bottom };

// A suggestion is treated as a 220 × 100 box, a stored node as a 200 × 100 box; boxes
// closer than 30 pixels on both axes collide.
constexpr double kSuggestionWidth = 220;
constexpr double kNodeWidth = 200;
constexpr double kBoxHeight = 100;
constexpr double kClearance = 30;
// Must be at least the suggestion width plus the clearance. With the anchor at x = 0, a suggestion
// on the left spans -250 to -30, which leaves exactly the 30 pixels needed; a smaller step would
// make that side collide with its own anchor.
constexpr double kStep = 250;

// x and y are the corner with the smallest coordinates; the box extends from there by width and
// height.
struct Box {
  double x, y, width, height;
};

// The comparisons are strict, so boxes exactly 30 pixels apart do not collide. Both axes must be
// too close: boxes in one column with 150 pixels between them vertically are fine.
bool collide(const Box& a, const Box& b) {
  return a.x < b.x + b.width + kClearance && b.x < a.x + a.width + kClearance && a.y < b.y + b.height + kClearance &&
         b.y < a.y + a.height + kClearance;
}

// The boxes already on the canvas, bucketed by a coarse grid so that a candidate place is
// checked against its neighbours only.
class Occupancy {
 public:
  // Stored nodes go in before any suggestion is placed, so suggestions give way to them and never
  // the other way round.
  explicit Occupancy(const FlowGraph& graph) {
    for (const Node& node : graph.nodes()) {
      const Point p = node.ref.position();
      add({p.x, p.y, kNodeWidth, kBoxHeight});
    }
  }

  // The cells hold indexes into boxes_, so a box that spans several cells is stored once. The
  // visitor returns false to keep the walk going through all of them.
  void add(const Box& box) {
    const std::size_t at = boxes_.size();
    boxes_.push_back(box);
    forCells(box, [&](std::uint64_t key) {
      cells_[key].push_back(at);
      return false;
    });
  }

  // The walk stops at the first collision. A box listed in two cells may be compared twice, which
  // costs a little time but cannot change the answer.
  bool free(const Box& box) const {
    return !forCells(box, [&](std::uint64_t key) {
      const auto found = cells_.find(key);
      if (found == cells_.end()) return false;
      return std::any_of(found->second.begin(), found->second.end(),
                         [&](std::size_t i) { return collide(box, boxes_[i]); });
    });
  }

 private:
  static constexpr double kCell = 256;
  static constexpr double kFar = 1e12;  // positions beyond this share the edge cells

  // The first test is written in the negative so that NaN, which fails every comparison, is also
  // replaced by -kFar; the cast to an integer is then defined for any input. Rounding is
  // downwards, so -1 falls in cell -1 and does not share cell 0 with +1.
  static std::int64_t cell(double v) {
    if (!(v > -kFar)) v = -kFar;
    if (v > kFar) v = kFar;
    return static_cast<std::int64_t>(std::floor(v / kCell));
  }

  // Visits every cell the box (grown by the clearance) touches; stops when `visit` says so.
  template <typename Visit>
  static bool forCells(const Box& box, Visit visit) {
    // Growing the box by the clearance makes two boxes that collide share at least one cell. A
    // suggestion grown to 280 pixels wide touches two or three columns, so a check stays cheap
    // however many nodes there are.
    const std::int64_t x0 = cell(box.x - kClearance), x1 = cell(box.x + box.width + kClearance);
    const std::int64_t y0 = cell(box.y - kClearance), y1 = cell(box.y + box.height + kClearance);
    for (std::int64_t cx = x0; cx <= x1; ++cx) {
      for (std::int64_t cy = y0; cy <= y1; ++cy) {
        // Each half keeps the low 32 bits of its cell number. Going through uint32_t stops the
        // sign bits of a negative cy from spilling into the half for cx. Far-off cells may end up
        // with the same key, which merely adds candidates, since collide() decides on the real
        // coordinates.
        const auto key = (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
        if (visit(key)) return true;
      }
    }
    return false;
  }

  std::vector<Box> boxes_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

// Canvas y grows downwards, so Top subtracts from y and Bottom adds to it.
Point moved(Point p, Side side) {
  switch (side) {
    case Side::Left: return {p.x - kStep, p.y};
    case Side::Right: return {p.x + kStep, p.y};
    case Side::Top: return {p.x, p.y - kStep};
    case Side::Bottom: return {p.x, p.y + kStep};
  }
  return p;
}

Box suggestionBox(Point p) { return {p.x, p.y, kSuggestionWidth, kBoxHeight}; }

// The preferred side, then the others in the order left, right, top, bottom; then places
// around the preferred one at growing distances; then the preferred one moved by (50, 50).
Point place(Point anchor, Side preferred, Occupancy& occupied) {
  const Point first = moved(anchor, preferred);
  // Every accepted place goes through here, so it is marked as occupied before the next suggestion
  // looks for one.
  auto take = [&](Point p) {
    occupied.add(suggestionBox(p));
    return p;
  };
  if (occupied.free(suggestionBox(first))) return take(first);
  for (const Side side : {Side::Left, Side::Right, Side::Top, Side::Bottom}) {
    if (side == preferred) continue;
    const Point p = moved(anchor, side);
    if (occupied.free(suggestionBox(p))) return take(p);
  }
  // The offsets are taken from the preferred place and not from the anchor. Nine distances with
  // eight directions give 72 more candidates, the straight moves coming before the diagonal ones
  // at each distance.
  for (double d = 50; d <= 450; d += 50) {
    const std::pair<double, double> offsets[] = {{d, 0}, {-d, 0}, {0, d}, {0, -d}, {d, d}, {-d, -d}, {d, -d}, {-d, d}};
    for (const auto& [dx, dy] : offsets) {
      const Point p{first.x + dx, first.y + dy};
      if (occupied.free(suggestionBox(p))) return take(p);
    }
  }
  // Reached when all the candidates were taken. This place is not checked again and may lie close
  // to another box, but it means every call returns a position.
  return take({first.x + 50, first.y + 50});
}

// Decodes UTF-8 so that the edit distance counts characters and not bytes. For the bytes C3 A9,
// the lead gives 3, and 3 << 6 | 0x29 is U+00E9, one character.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8Length(text, i);
    // A zero length marks a byte that starts no usable sequence. It becomes one replacement
    // character and the loop moves on by one byte, so it always ends.
    if (n == 0) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Edit distance by insertion, deletion and substitution, keeping a single row of the table.
// "total" against "totals" has distance 1 over a longer length of 6, hence about 0.83. Two empty
// labels leave at the first test, so the division at the end never has a zero divisor.
double similarityOfFolded(const std::u32string& a, const std::u32string& b) {
  if (a == b) return 1;
  const std::size_t longer = std::max(a.size(), b.size());
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the single row has already overwritten by the
    // time the substitution cost needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return 1.0 - static_cast<double>(row[b.size()]) / static_cast<double>(longer);
}

// Could two labels of these lengths be more similar than an almost certain match? The edit
// distance is at least the difference of the lengths.
bool mayMatch(std::size_t a, std::size_t b) {
  const std::size_t longer = std::max(a, b);
  // Two empty labels are equal and score 1, so they must pass; this also avoids dividing by zero.
  if (longer == 0) return true;
  const std::size_t gap = a > b ? a - b : b - a;
  // Lengths 18 and 20 give at best 0.9, which is not above the limit, so the costly comparison is
  // skipped. Lengths 19 and 20 could reach 0.95 and are compared.
  return 1.0 - static_cast<double>(gap) / static_cast<double>(longer) > kMatchScore;
}

// Scores suggestions against the stored nodes of their kind. The suggestion labels come from
// a handful of fixed texts, so the stored labels are compared with each text once.
class Scorer {
 public:
  // Folds and decodes each stored label once, grouped by node kind, and gathers the column names
  // of all tables in one set. The scorer keeps a pointer to the graph, which must outlive it.
  explicit Scorer(const FlowGraph& graph) : graph_(&graph) {
    for (std::size_t i = 0; i < graph.nodes().size(); ++i) {
      const Node& node = graph.nodes()[i];
      auto& folded = byKind_[std::string(node.type)];
      folded.push_back({i, codePoints(foldLabel(node.label))});
      if (node.kind == NodeKind::Table) {
        for (const std::string& column : columnsOf(node)) anyColumn_.insert(column);
      }
    }
  }

  // Normally the score is that of the most similar label. A table suggested for a data point is
  // scored differently, because a table with a column of that name is good evidence whatever the
  // table itself is called.
  std::optional<double> score(const Suggestion& s) {
    const auto& matches = labelMatches(s.kind, s.label);
    double best = 0;
    if (s.kind == "table") {
      const FlowGraph::Vertex v = graph_->nodeVertex(s.forNode);
      const Node* target = graph_->nodeAt(v);
      if (target != nullptr && target->kind == NodeKind::Datapoint) {
        // A table naming the data point in one of its columns matches it at 0.95; the others
        // by their labels.
        const std::string name = foldLabel(target->label);
        if (anyColumn_.contains(name)) best = 0.95;
        // The list is sorted, so the search can stop once a similarity no longer beats the best so
        // far. Tables that have the column are passed over here: one whose label matches at 1
        // still counts as 0.95, while a table without the column and with that label gives 1.
        for (const auto& [similarity, i] : matches) {
          if (similarity <= best) break;
          const auto columns = columnsOf(graph_->nodes()[i]);
          if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
            best = similarity;
            break;
          }
        }
        return best > kMatchScore ? std::optional<double>(best) : std::nullopt;
      }
    }
    if (!matches.empty()) best = matches.front().first;
    return best > kMatchScore ? std::optional<double>(best) : std::nullopt;
  }

 private:
  // `node` is the index in the graph's node list, which lets the scorer go back from a label to
  // the table's columns.
  struct Folded {
    std::size_t node;
    std::u32string label;
  };

  static std::vector<std::string> columnsOf(const Node& node) {
    std::vector<std::string> names;
    const Json* columns = member(*node.data, "columns");
    if (columns == nullptr || !columns->IsArray()) return names;
    for (const Json& column : columns->GetArray()) {
      if (column.IsObject()) names.push_back(foldLabel(stringOr(column, "name", {})));
    }
    return names;
  }

  // The stored nodes of `kind` more similar to `label` than an almost certain match, most
  // similar first.
  const std::vector<std::pair<double, std::size_t>>& labelMatches(const std::string& kind, const std::string& label) {
    // The cache is keyed by kind and label, so many findings that propose the same text cost one
    // pass over the stored nodes. An empty result is cached too.
    auto key = std::make_pair(kind, label);
    const auto known = matches_.find(key);
    if (known != matches_.end()) return known->second;
    std::vector<std::pair<double, std::size_t>> found;
    const std::u32string wanted = codePoints(foldLabel(label));
    const auto nodes = byKind_.find(kind);
    if (nodes != byKind_.end()) {
      for (const Folded& f : nodes->second) {
        if (!mayMatch(wanted.size(), f.label.size())) continue;
        const double similarity = similarityOfFolded(wanted, f.label);
        if (similarity > kMatchScore) found.emplace_back(similarity, f.node);
      }
    }
    // A stable sort keeps equally similar nodes in node order, so the result does not vary between
    // runs.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // References to std::map entries survive later insertions, so the returned list stays valid as
    // long as the scorer does.
    return matches_.emplace(std::move(key), std::move(found)).first->second;
  }

  const FlowGraph* graph_;
  std::unordered_map<std::string, std::vector<Folded>> byKind_;
  std::unordered_set<std::string> anyColumn_;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<double, std::size_t>>> matches_;
};

std::string missingSourceLabel(std::string_view kind) {
  if (kind == "screen") return "Suggested: Input Screen";
  if (kind == "table") return "Suggested: Data Source";
  if (kind == "transform") return "Suggested: Computation";
  if (kind == "component") return "Suggested: UI Component";
  return "Suggested: " + std::string(kind);
}

// The side matters for placement alone and is dropped when the suggestion moves to the result.
struct Draft {
  Suggestion suggestion;
  Side side;
};

}  // namespace

double labelSimilarity(std::string_view a, std::string_view b) {
  return similarityOfFolded(codePoints(foldLabel(a)), codePoints(foldLabel(b)));
}

// The returned suggestions hold `forNode` and `violation` as views, so the text behind the
// findings' node ids must outlive them.
std::vector<Suggestion> suggest(const FlowGraph& graph, const ValidationResult& result) {
  std::vector<Draft> drafts;
  auto draft = [&](const NodeFinding& finding, std::string id, std::string kind, std::string label, Side side,
                   SuggestedPoint point, SuggestedEdge edge) {
    Suggestion s;
    s.id = std::move(id);
    s.kind = std::move(kind);
    s.label = std::move(label);
    s.forNode = finding.nodeId;
    s.violation = ruleId(finding.rule);
    s.point = point;
    s.edge = edge;
    drafts.push_back({std::move(s), side});
  };
  for (const SourceFinding& f : result.datapointSources) {
    if (f.expectedKinds.empty()) continue;
    // The first expected kind is the one proposed. A "captured" data point n1 with no source
    // expects a screen first, so it gets the id "zombie-screen-n1" and the label "Suggested: Input
    // Screen".
    const std::string kind(f.expectedKinds.front());
    const std::string node(f.nodeId);
    // A data point with several sources matches neither branch and gets no suggestion, since one
    // more node would not settle which source is right.
    if (f.rule == Rule::MissingSource) {
      draft(f, "zombie-" + kind + "-" + node, kind, missingSourceLabel(kind), Side::Left, SuggestedPoint::None,
            SuggestedEdge::IntoNode);
    } else if (f.rule == Rule::WrongSourceType) {
      draft(f, "zombie-replace-" + kind + "-" + node, kind, "Replace with " + kind, Side::Top, SuggestedPoint::None,
            SuggestedEdge::IntoNode);
    }
  }
  // A transform with neither inputs nor outputs has two findings and gets two suggestions, one on
  // each side, kept apart by their id prefixes.
  for (const TransformFinding& f : result.transforms) {
    const std::string node(f.nodeId);
    if (f.rule == Rule::NoInputs) {
      draft(f, "zombie-input-" + node, "datapoint", "Suggested: Input Data", Side::Left, SuggestedPoint::Captured,
            SuggestedEdge::IntoNode);
    } else if (f.rule == Rule::NoOutputs) {
      draft(f, "zombie-output-" + node, "datapoint", "Suggested: Output Result", Side::Right, SuggestedPoint::Inferred,
            SuggestedEdge::FromNode);
    }
  }
  std::unordered_set<std::string_view> referenced;
  for (const ComponentFinding& f : result.componentReferences) {
    // The first finding of a component supplies the violation. A second suggestion would carry the
    // same id.
    if (!referenced.insert(f.nodeId).second) continue;
    draft(f, "zombie-ref-" + std::string(f.nodeId), "datapoint", "Suggested: Missing Field", Side::Bottom,
          SuggestedPoint::Captured, SuggestedEdge::None);
  }

  Occupancy occupied(graph);
  Scorer scorer(graph);
  std::vector<Suggestion> out;
  out.reserve(drafts.size());
  for (Draft& d : drafts) {
    const Node* node = graph.nodeAt(graph.nodeVertex(d.suggestion.forNode));
    // A finding whose node is not in the graph has no anchor to be placed beside, so its draft is
    // dropped.
    if (node == nullptr) continue;
    d.suggestion.position = place(node->ref.position(), d.side, occupied);
    d.suggestion.autoMatchScore = scorer.score(d.suggestion);
    out.push_back(std::move(d.suggestion));
  }
  return out;
}

// Members are left out, not written as null, when they do not apply: the data point fields, the
// score and the edge each depend on the suggestion.
Json toJson(const std::vector<Suggestion>& suggestions, JsonAllocator& a) {
  Json list(rapidjson::kArrayType);
  list.Reserve(static_cast<rapidjson::SizeType>(suggestions.size()), a);
  for (const Suggestion& s : suggestions) {
    Json data(rapidjson::kObjectType);
    data.AddMember("label", jsonString(s.label, a), a);
    if (s.point != SuggestedPoint::None) {
      data.AddMember("type", "string", a);
      data.AddMember("source", s.point == SuggestedPoint::Captured ? "captured" : "inferred", a);
      data.AddMember("sourceDefinition", "", a);
      data.AddMember("constraints", Json(rapidjson::kArrayType), a);
    }
    data.AddMember("isZombie", true, a);
    data.AddMember("suggestedFor", jsonString(s.forNode, a), a);
    data.AddMember("violation", jsonString(s.violation, a), a);
    if (s.autoMatchScore) data.AddMember("autoMatchScore", jsNumber(*s.autoMatchScore), a);

    Json position(rapidjson::kObjectType);
    position.AddMember("x", jsNumber(s.position.x), a);
    position.AddMember("y", jsNumber(s.position.y), a);

    Json node(rapidjson::kObjectType);
    node.AddMember("id", jsonString(s.id, a), a);
    node.AddMember("type", jsonString(s.kind, a), a);
    // rapidjson moves values into their parent and leaves the source null, so `position` and
    // `data` must be complete before these two lines.
    node.AddMember("position", position, a);
    node.AddMember("data", data, a);
    if (s.edge != SuggestedEdge::None) {
      // IntoNode runs from the suggested node to the node with the finding; FromNode runs the
      // other way.
      const bool into = s.edge == SuggestedEdge::IntoNode;
      Json edge(rapidjson::kObjectType);
      edge.AddMember("source", jsonString(into ? std::string_view(s.id) : s.forNode, a), a);
      edge.AddMember("target", jsonString(into ? s.forNode : std::string_view(s.id), a), a);
      edge.AddMember("edgeType", "flows-to", a);
      node.AddMember("suggestedEdge", edge, a);
    }
    list.PushBack(node, a);
  }
  return list;
}

}  // namespace pelorant
