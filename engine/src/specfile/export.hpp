#pragma once
// The diagram specification file: the diagram as people and coding tools read it. Data
// points, components, transforms, tables, actors, every edge, the screens with their
// regions, and optionally the validation summary, written as two-space JSON with the keys
// in a fixed order. Positions, subviews, hidden kinds, screen and image nodes are not part
// of it. Fields a node does not have are left out.
//
// The actors list and a transform's label came later than the rest: a reader that does
// not know them reads the file as before (a transform's description as its label, no
// actors), so they are only ever additions.

#include "model/connection.hpp"
#include "model/index.hpp"
#include "support/json.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorant {

inline constexpr std::string_view kSpecFileVersion = "1.2.0";

/// The validation counts recorded in the file.
struct ValidationSummary {
  EditorMode mode = EditorMode::Design;
  bool isValid = true;
  std::size_t errorCount = 0;
  std::size_t warningCount = 0;
};

struct SpecFileOptions {
  std::string projectName;
  std::string exportedAt;  // ISO 8601 time
  std::optional<ValidationSummary> validation;
};

/// The file's content (the value written as the file).
Json specFile(const DocumentIndex& index, const SpecFileOptions& options, JsonAllocator& allocator);

/// The file's text exactly as it is written: two-space JSON without a final line end.
std::string writeSpecFile(const DocumentIndex& index, const SpecFileOptions& options);

/// How a region entry names one of its element ids.
struct ElementName {
  std::string_view label;
  std::string_view type;
};
using ElementNamer = std::function<ElementName(std::string_view nodeId)>;

/// The diagram file's naming: the node's label ("Untitled" without one) and kind; "Missing
/// element" and "unknown" for ids that name no node, a screen node or an image.
ElementNamer diagramElementNamer(const DocumentIndex& index);

/// A region as specification files list it: `id`, `label`, `position` and `size` rounded
/// to one decimal place, `elements` named by `name`, and `componentNodeId` when promoted.
Json regionEntry(const RegionRef& region, const ElementNamer& name, JsonAllocator& allocator);

/// A number rounded to one decimal place as Math.round(value * 10) / 10 rounds it; numbers
/// of 1e14 and more are kept as they are.
double roundToTenth(double value);

}  // namespace pelorant
