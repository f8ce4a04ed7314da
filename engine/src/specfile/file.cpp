/*
 * Turns the text of a specification file into a JSON tree and refuses what cannot be taken.
 * readCheckedFile is the common path: size first, then the parser of the format, then the check
 * functions its caller passes in FileChecks, with each refusal an EngineError. The value readers
 * at the end serve code that reads such trees, where an id or a label may have arrived as a
 * number.
 */
#include "specfile/file.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"
#include "support/yaml.hpp"

#include <cmath>
#include <cstdio>

namespace pelorant {

FileFormat parseFileFormat(std::string_view name) {
  if (name == "json") return FileFormat::JsonText;
  if (name == "yaml") return FileFormat::YamlText;
  throw EngineError(errc::kBadArguments, "format must be \"json\" or \"yaml\", not " + quoteText(name));
}

std::string_view fileFormatName(FileFormat format) { return format == FileFormat::JsonText ? "json" : "yaml"; }
std::string_view fileFormatLabel(FileFormat format) { return format == FileFormat::JsonText ? "JSON" : "YAML"; }

// Only the ending counts and its case does not: "Plan.YML" is YAML and "a.yaml.json" is JSON,
// while a plain "json" without the dot is refused.
FileFormat fileFormatOfName(std::string_view fileName) {
  const std::string name = lowerCase(fileName);
  if (name.ends_with(".json")) return FileFormat::JsonText;
  if (name.ends_with(".yaml") || name.ends_with(".yml")) return FileFormat::YamlText;
  throw EngineError(errc::kBadFile, "Unsupported file type. Please use .json (preferred) or .yaml/.yml files.");
}

namespace {

// "12.3": a size in megabytes, to one decimal.
std::string megabytes(std::size_t bytes) {
  // Room enough for a 64-bit size: 2^64 bytes would be 17592186044416.0, 16 characters and the
  // closing null. 18350080 bytes print as "17.5".
  char size[32];
  std::snprintf(size, sizeof size, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return size;
}

}  // namespace

// A text of exactly 16777216 bytes still passes; one byte more is refused.
void checkImportSize(std::string_view text) {
  if (text.size() <= kMaxImportBytes) return;
  throw EngineError(errc::kBadFile, "The file is too large to import (" + megabytes(text.size()) + " MB; the limit is " +
                                        std::to_string(kMaxImportBytes >> 20) + " MB).");
}

void checkExportSize(std::string_view text) {
  if (text.size() <= kMaxImportBytes) return;
  throw EngineError(errc::kTooLarge, "the file would be " + megabytes(text.size()) + " MB, more than the " +
                                         std::to_string(kMaxImportBytes >> 20) + " MB an import takes");
}

void readCheckedFile(JsonTree& root, std::string_view text, FileFormat format, const FileChecks& checks) {
  // The size is tested before a parser sees the text, so an oversized file costs no parsing.
  checkImportSize(text);
  if (format == FileFormat::JsonText) {
    if (auto problem = parseJsonProblem(root, text)) {
      throw EngineError(errc::kBadFile, std::string(checks.jsonPrefix) + "JSON parse error: " + *problem);
    }
    // The check runs only on a tree that parsed, so it need not allow for a half-read one.
    if (auto problem = checks.jsonProblem(root)) {
      throw EngineError(errc::kBadFile, std::string(checks.jsonPrefix) + *problem);
    }
    return;
  }
  readYamlFile(root, text);
  const auto errors = checks.yamlErrors(root);
  if (errors.empty()) return;
  std::string message(checks.yamlHeading);
  for (const auto& error : errors) message += "\n" + error;
  throw EngineError(errc::kBadFile, message);
}

void readYamlFile(JsonTree& tree, std::string_view text) {
  try {
    parseYaml(tree, text);
  } catch (const EngineError& e) {
    // Only the parser's own complaint is reworded as a bad file; other engine errors pass through
    // with their code unchanged.
    if (e.code() != errc::kBadYaml) throw;
    throw EngineError(errc::kBadFile, std::string("Invalid YAML: ") + e.what());
  }
}

// An empty string comes back as empty text, not as nothing; callers that need content test for
// that themselves, as idOf does.
std::optional<std::string> scalarText(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->IsString()) return std::string(view(*value));
  if (value->IsBool()) return std::string(value->IsTrue() ? "true" : "false");
  if (value->IsNumber()) return writeJson(*value);
  return std::nullopt;
}

// The number 7 gives "7" and false gives "false", but "" and null give nothing.
std::optional<std::string> idOf(const Json* value) {
  auto text = scalarText(value);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Lists and objects are truthy even when empty, and so is the text "0"; the number 0 is not.
bool truthy(const Json* value) {
  if (value == nullptr || value->IsNull() || value->IsFalse()) return false;
  if (value->IsString()) return value->GetStringLength() > 0;
  if (value->IsNumber()) {
    const double number = value->GetDouble();
    return number != 0 && !std::isnan(number);
  }
  return true;
}

}  // namespace pelorant
