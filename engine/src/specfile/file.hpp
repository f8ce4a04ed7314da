#pragma once
// What the diagram and screen specification files share: their two formats, the bound on
// their size, reading their text into JSON values, and reading values that people may have
// written as numbers where text is meant (YAML reads `id: 7` as a number).

#include "support/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

enum class FileFormat { JsonText, YamlText };

/// Largest file text accepted for import: far above any diagram people make, low enough
/// that a hostile file cannot exhaust the memory of a browser tab.
inline constexpr std::size_t kMaxImportBytes = std::size_t{16} << 20;

/// "json" or "yaml"; throws EngineError "bad-arguments" for anything else.
FileFormat parseFileFormat(std::string_view name);
std::string_view fileFormatName(FileFormat format);   // "json", "yaml"
std::string_view fileFormatLabel(FileFormat format);  // "JSON", "YAML"

/// The format of a file by its name (".json", or ".yaml" / ".yml", in any case); throws
/// EngineError "bad-file" with the message shown for any other name.
FileFormat fileFormatOfName(std::string_view fileName);

/// Throws EngineError "bad-file" when `text` is larger than kMaxImportBytes.
void checkImportSize(std::string_view text);

/// Throws EngineError "too-large" when file text just written is larger than the import
/// takes (kMaxImportBytes), so it could not be read back.
void checkExportSize(std::string_view text);

/// Reads YAML text; a text the reader refuses throws EngineError "bad-file" with
/// "Invalid YAML: " and the reader's message.
void readYamlFile(JsonTree& tree, std::string_view text);

/// How a kind of file refuses what it cannot take: the JSON path with the first problem
/// (`jsonPrefix` before it, and before the parser's message after "JSON parse error: "), the
/// YAML path with every error, one per line under `yamlHeading`.
struct FileChecks {
  std::string_view jsonPrefix;
  std::string_view yamlHeading;
  std::optional<std::string> (*jsonProblem)(const Json& root);
  std::vector<std::string> (*yamlErrors)(const Json& root);
};

/// Reads a file's text into `root`: the size bound, the format's reader and `checks`. A
/// refused file throws EngineError "bad-file" whose message is the text to show.
void readCheckedFile(JsonTree& root, std::string_view text, FileFormat format, const FileChecks& checks);

/// A scalar as text: strings as they are, numbers as JavaScript writes them, booleans as
/// "true" or "false"; nothing for null, lists, objects and absent values.
std::optional<std::string> scalarText(const Json* value);

/// An id read from a file: non-empty text as scalarText reads it, else nothing.
std::optional<std::string> idOf(const Json* value);

/// Is a value present and truthy as JavaScript judges it (not null, false, 0, NaN or "").
bool truthy(const Json* value);

}  // namespace pelorant
