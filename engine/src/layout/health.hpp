#pragma once
// The layout health check of a project as it is opened: three signs of a diagram laid out
// badly (most nodes in one narrow column, an enormous extent, most nodes without edges).
// A critical issue calls for laying the diagram out afresh.

#include "model/document.hpp"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::layout {

struct HealthIssue {
  std::string_view severity;  // "critical" or "warning"
  std::string_view type;      // "single-column", "extreme-span" or "disconnected-nodes"
  std::string message;
  std::size_t nodeCount;  // the nodes concerned
  std::vector<std::pair<std::string_view, double>> details;
};

/// The issues of nodes at `positions` (top-left corners), where `hasEdge[i]` says whether
/// node i is an end of some edge; in the order single column, extreme span, disconnected.
std::vector<HealthIssue> checkLayoutHealth(std::span<const Point> positions, std::span<const char> hasEdge);

bool anyCritical(std::span<const HealthIssue> issues);

/// The notice shown after the diagram was laid out afresh: "Layout auto-corrected:" and
/// every issue's message, one per line.
std::string correctionNotice(std::span<const HealthIssue> issues);

}  // namespace pelorant::layout
