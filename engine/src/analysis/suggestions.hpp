#pragma once
// Suggestion nodes: for each validation finding that one more node would fix, the node to
// add, where to put it beside the node with the finding, and how surely an existing node of
// the same kind already is that node. Pure; computed once per document version.
//
// Suggestions are never stored. Their ids are derived from the node with the finding, so
// the same problem keeps its id from one version to the next.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"
#include "model/document.hpp"
#include "support/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

/// Which data fields a suggested data point is given.
enum class SuggestedPoint : std::uint8_t { None, Captured, Inferred };

/// Where the suggested edge runs, if accepting the suggestion should also connect it.
enum class SuggestedEdge : std::uint8_t { None, IntoNode, FromNode };

struct Suggestion {
  std::string id;
  std::string kind;   // the suggested node kind
  std::string label;
  std::string_view forNode;    // the node with the finding
  std::string_view violation;  // the finding's rule id
  SuggestedPoint point = SuggestedPoint::None;
  SuggestedEdge edge = SuggestedEdge::None;
  Point position;
  /// The best similarity with a stored node of the same kind, kept only above kMatchScore.
  std::optional<double> autoMatchScore;
};

/// A similarity above this is an almost certain match.
inline constexpr double kMatchScore = 0.9;

/// The suggestions of `result` (computed from `graph`), in finding order: data-point source
/// findings, transform findings, component reference findings. A data point whose source
/// names no expected kind gets none; a component with several reference findings gets one
/// missing-field suggestion (its id names the component only).
std::vector<Suggestion> suggest(const FlowGraph& graph, const ValidationResult& result);

/// 1 for labels equal once trimmed and lower-cased, else 1 − edit distance ÷ the longer
/// label's length (in characters).
double labelSimilarity(std::string_view a, std::string_view b);

/// The suggestion nodes as the canvas draws them (`id`, `type`, `position`, `data`,
/// `suggestedEdge`).
Json toJson(const std::vector<Suggestion>& suggestions, JsonAllocator& allocator);

}  // namespace pelorant
