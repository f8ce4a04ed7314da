#pragma once
// Reading a diagram specification file (JSON or YAML) into a new diagram: the checks that
// refuse a file, the warnings about a YAML file, the conversion with its defaults, and the
// statistics of what came in and what was skipped.

#include "specfile/file.hpp"
#include "support/ids.hpp"
#include "support/json.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorant {

struct ImportStatistics {
  std::size_t dataPoints = 0;
  std::size_t components = 0;
  std::size_t transforms = 0;
  std::size_t tables = 0;
  std::size_t actors = 0;
  std::size_t edges = 0;
  std::size_t skippedEdges = 0;  // flows whose ends are not imported nodes
  std::size_t skippedNodes = 0;  // entries without an id or with an id taken before
};

struct ImportedDiagram {
  /// The new document: `nodes` (all at (0, 0), screen nodes in a column at x = 50),
  /// `edges`, `screens` and empty `subviews`.
  std::unique_ptr<JsonTree> document;
  std::string projectName;
  ImportStatistics statistics;
  std::vector<std::string> warnings;  // YAML files only
  FileFormat format = FileFormat::JsonText;
};

/// The check of a JSON file: the first problem found, or nothing.
std::optional<std::string> jsonSpecProblem(const Json& root);

/// The errors that refuse a YAML file (all of them; "Not a valid YAML object" alone).
std::vector<std::string> yamlSpecErrors(const Json& root);

/// The warnings about a YAML file the import goes ahead with, in their fixed order.
std::vector<std::string> yamlSpecWarnings(const Json& root);

/// The diagram a checked file describes; new ids come from `newId`.
ImportedDiagram convertSpecFile(const Json& root, const IdFactory& newId);

/// Reads a file's text: the size bound, the format's reader, its checks, the conversion.
/// A refused file throws EngineError "bad-file" whose message is the text to show.
ImportedDiagram importSpecFile(std::string_view text, FileFormat format, const IdFactory& newId);

/// The success message, line by line: the counts (actors only when there are any), the
/// skipped nodes and edges, and the first ten warnings.
std::string importSummary(const ImportedDiagram& imported);

}  // namespace pelorant
