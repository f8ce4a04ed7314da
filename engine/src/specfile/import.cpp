/*
 * Runs the import of a diagram specification file from text to finished diagram and words the
 * message about it. importSpecFile has the text read and checked, gathers warnings for YAML, and
 * only then converts, so conversion sees just trees that passed. importSummary works from the
 * result alone.
 */
#include "specfile/import.hpp"

#include "support/errors.hpp"

namespace pelorant {

ImportedDiagram importSpecFile(std::string_view text, FileFormat format, const IdFactory& newId) {
  JsonTree root;
  readCheckedFile(root, text, format, {"Invalid JSON: ", "Cannot import:", jsonSpecProblem, yamlSpecErrors});
  std::vector<std::string> warnings;
  if (format == FileFormat::YamlText) warnings = yamlSpecWarnings(root);
  ImportedDiagram imported = convertSpecFile(root, newId);
  // These are filled in after the conversion because convertSpecFile is told neither the format
  // nor the warnings. `root` ends with this function, so the diagram must not point into it.
  imported.warnings = std::move(warnings);
  imported.format = format;
  return imported;
}

std::string importSummary(const ImportedDiagram& imported) {
  const ImportStatistics& s = imported.statistics;
  std::string text = "Imported from " + std::string(fileFormatLabel(imported.format)) + ": " +
                     std::to_string(s.dataPoints) + " data points, " + std::to_string(s.components) + " components, " +
                     std::to_string(s.transforms) + " transforms, " + std::to_string(s.tables) + " tables, " +
                     (s.actors > 0 ? std::to_string(s.actors) + " actors, " : "") + std::to_string(s.edges) +
                     " edges.";
  if (s.skippedEdges > 0) text += "\nSkipped " + std::to_string(s.skippedEdges) + " edge(s) (broken references).";
  if (s.skippedNodes > 0) text += "\nSkipped " + std::to_string(s.skippedNodes) + " node(s) (missing/duplicate IDs).";
  if (imported.format == FileFormat::YamlText && !imported.warnings.empty()) {
    text += "\n\nWarnings:";
    // With 12 warnings, the first 10 are listed.
    const std::size_t shown = std::min<std::size_t>(imported.warnings.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) text += "\n" + imported.warnings[i];
  }
  return text;
}

}  // namespace pelorant
