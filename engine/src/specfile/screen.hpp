#pragma once
// The screen specification file: one annotated screen with its regions and the names of the
// nodes they list, without the image. Written as two-space JSON; read from JSON or YAML with
// the same reader, size bound and messages as the diagram file, legacy forms included
// ("sub-canvas" YAML files, `placements` in place of regions, the screenshot field names).

#include "model/index.hpp"
#include "specfile/file.hpp"
#include "support/ids.hpp"
#include "support/json.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelorant {

inline constexpr std::string_view kScreenFileVersion = "1.3.0";

/// The file's content for `screen`.
Json screenFile(const DocumentIndex& index, const ScreenRef& screen, std::string_view projectName,
                std::string_view exportedAt, JsonAllocator& allocator);

/// "screen-" + the name with every character other than ASCII letters, digits, "_" and "-"
/// replaced by "-", lower-cased, + ".json".
std::string screenFileName(std::string_view screenName);

struct ImportedScreen {
  std::unique_ptr<JsonTree> screen;  // the new screen record (new id, no image)
  std::string name;
  std::string imageFilename;
  std::size_t regionCount = 0;
  std::vector<std::string> warnings;  // YAML files only
  FileFormat format = FileFormat::JsonText;
};

/// The check of a JSON screen file: the first problem found, or nothing.
std::optional<std::string> jsonScreenProblem(const Json& root);
/// The errors that refuse a YAML screen file ("Not a valid YAML object" alone).
std::vector<std::string> yamlScreenErrors(const Json& root);
/// The warnings about a YAML screen file; `nodeIds` are the current diagram's nodes other than images.
std::vector<std::string> yamlScreenWarnings(const Json& root, const std::unordered_set<std::string>& nodeIds);

/// Reads a screen file's text: the size bound, the reader, the checks and the conversion.
/// A refused file throws EngineError "bad-file" whose message is the text to show. The
/// screen's id is made first, then the ids of regions that need one.
ImportedScreen importScreenFile(std::string_view text, FileFormat format,
                                const std::unordered_set<std::string>& nodeIds, const IdFactory& newId);

/// The success message, line by line, with the warnings of a YAML file.
std::string screenImportSummary(const ImportedScreen& imported);

}  // namespace pelorant
