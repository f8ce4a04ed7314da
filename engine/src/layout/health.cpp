#include "layout/health.hpp"

#include "support/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorant::layout {

namespace {

constexpr std::size_t kColumnCheckFrom = 10;
constexpr double kColumnReach = 100;  // "in the column": this close to the leftmost x
constexpr double kColumnWidth = 200;
constexpr std::size_t kLargeCheckFrom = 50;
constexpr std::size_t kSpanCheckAbove = 100;
constexpr double kSpanLimit = 10000;
constexpr std::size_t kDisconnectedCheckAbove = 50;

// A number as a browser writes it.
std::string jsText(double value) { return writeJson(jsNumber(value)); }

// A number rounded to no decimals (halves away from zero), as toFixed(0) writes it.
std::string wholeText(double value) { return jsText(std::round(value)); }

double percent(std::size_t part, std::size_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole) * 100;
}

// How far `high` lies beyond `low`. Positions near the ends of the double range can be
// further apart than any double says; the distance is then the largest one there is, so
// it is still written as a number.
double extent(double low, double high) {
  const double span = high - low;
  return std::isfinite(span) ? span : std::numeric_limits<double>::max();
}

}  // namespace

std::vector<HealthIssue> checkLayoutHealth(std::span<const Point> positions, std::span<const char> hasEdge) {
  std::vector<HealthIssue> issues;
  const std::size_t n = positions.size();
  if (n == 0) return issues;
  double minX = positions[0].x, maxX = minX, minY = positions[0].y, maxY = minY;
  for (const Point p : positions) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }

  if (n >= kColumnCheckFrom) {
    const auto inColumn = static_cast<std::size_t>(
        std::count_if(positions.begin(), positions.end(), [&](Point p) { return p.x - minX <= kColumnReach; }));
    const double width = extent(minX, maxX);
    const double share = percent(inColumn, n);
    if (share > 50 && width < kColumnWidth) {
      issues.push_back({"critical", "single-column",
                        wholeText(share) + "% of nodes in a single column (" + jsText(width) + "px wide)", inColumn,
                        {{"percentage", share}, {"width", width}, {"minX", minX}, {"maxX", maxX}}});
    }
  }

  if (n >= kLargeCheckFrom && n > kSpanCheckAbove) {
    const double spanX = extent(minX, maxX), spanY = extent(minY, maxY);
    if (spanX > kSpanLimit || spanY > kSpanLimit) {
      const bool horizontal = spanX > spanY;
      issues.push_back({"critical", "extreme-span",
                        std::string("Extreme ") + (horizontal ? "horizontal" : "vertical") + " span: " +
                            wholeText(horizontal ? spanX : spanY) + "px with " + std::to_string(n) + " nodes",
                        n,
                        {{"spanX", spanX}, {"spanY", spanY}}});
    }
  }

  if (n >= kLargeCheckFrom && n > kDisconnectedCheckAbove) {
    const auto alone = static_cast<std::size_t>(std::count(hasEdge.begin(), hasEdge.end(), 0));
    const double share = percent(alone, n);
    if (share > 80) {
      issues.push_back({"warning", "disconnected-nodes",
                        wholeText(share) + "% of nodes have no edges (" + std::to_string(alone) + "/" +
                            std::to_string(n) + ")",
                        alone,
                        {{"percentage", share}}});
    }
  }
  return issues;
}

bool anyCritical(std::span<const HealthIssue> issues) {
  return std::any_of(issues.begin(), issues.end(), [](const HealthIssue& i) { return i.severity == "critical"; });
}

std::string correctionNotice(std::span<const HealthIssue> issues) {
  std::string notice = "Layout auto-corrected:";
  for (const auto& issue : issues) notice += "\n" + issue.message;
  return notice;
}

}  // namespace pelorant::layout
