// Methods over the diagram specification file: writing it for a document, reading one into
// a new document, and the YAML reader on its own.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "specfile/export.hpp"
#include "specfile/file.hpp"
#include "specfile/import.hpp"
#include "specfile/screen.hpp"
#include "support/errors.hpp"
#include "support/yaml.hpp"

#include <array>
#include <unordered_set>

namespace pelorant {

namespace {

// Returns a view into the call's arguments, so the text has to be used while the call is alive. A
// value of another type is refused with the name of the type found.
std::string_view textArgument(Call& call) {
  const Json& text = args::require(call, "text");
  if (!text.IsString()) {
    throw EngineError(errc::kBadArguments, "argument \"text\" must be a string, not " + std::string(describeType(text)));
  }
  return view(text);
}

// The export's options from the arguments: the project name, the export time, and the
// validation summary in `mode` when one is given.
SpecFileOptions exportOptions(Engine& engine, Call& call, const DocumentIndex& index) {
  SpecFileOptions options;
  options.projectName = args::optionalString(call.args, "projectName").value_or("Untitled Project");
  // The first pair of parentheses fetches the clock and the second reads it. The time is stored
  // once in the options, so whatever is made from them shares one reading.
  options.exportedAt = engine.now()();
  // Without a mode no validation runs and options.validation keeps its initial state. With one, a
  // graph is built from the index just for this summary, and only the mode, the verdict and the
  // two counts are kept from the result.
  if (const auto mode = args::optionalString(call.args, "mode")) {
    const ValidationResult result = validate(FlowGraph(index), parseEditorMode(*mode));
    options.validation = ValidationSummary{result.mode, result.isValid(), result.errorCount, result.warningCount};
  }
  return options;
}

std::string specFileMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  JsonTree out;
  // `out` only supplies the arena for the value specFile builds, and the text is written before it
  // goes out of scope.
  return writeJson(specFile(doc.index(), exportOptions(engine, call, doc.index()), out.GetAllocator()));
}

std::string exportSpecMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const SpecFileOptions options = exportOptions(engine, call, doc.index());
  // The first ten characters of the export time go into the name, which for a time in ISO form are
  // the year, month and day. A shorter text gives the fixed name instead. Since the time comes
  // from `options`, the name and the file content use the same clock reading.
  const std::string fileName =
      options.exportedAt.size() >= 10 ? "pelorant-" + options.exportedAt.substr(0, 10) + ".json" : "pelorant-export.json";
  const std::string text = writeSpecFile(doc.index(), options);
  // The check sees the finished file text, before it is wrapped as a string in the answer.
  checkExportSize(text);
  JsonTree out;
  auto& a = out.GetAllocator();
  out.SetObject();
  out.AddMember("fileName", jsonString(fileName, a), a).AddMember("text", jsonString(text, a), a);
  return writeJson(out);
}

// An explicit `format` wins over the file name, which is looked at only when `format` is absent.
// With both absent the call fails, as the format is not guessed from the text.
FileFormat importFormat(const Json& args) {
  if (const auto format = args::optionalString(args, "format")) return parseFileFormat(*format);
  if (const auto name = args::optionalString(args, "fileName")) return fileFormatOfName(*name);
  throw EngineError(errc::kBadArguments, "argument \"format\" or \"fileName\" is missing");
}

std::string importSpecMethod(Engine& engine, Call& call) {
  const FileFormat format = importFormat(call.args);
  // The imported diagram is a new document made with ids from the engine. It is returned to the
  // caller, and nothing here puts it in place of the held one.
  const ImportedDiagram imported = importSpecFile(textArgument(call), format, engine.newId());
  JsonTree out;
  auto& a = out.GetAllocator();
  const ImportStatistics& s = imported.statistics;
  Json statistics(rapidjson::kObjectType);
  // The first entry is written as a std::pair to fix the element type, which the braced entries
  // after it then take on. It has to keep its explicit type if the list is reordered.
  for (const auto& [key, value] : {std::pair{"dataPoints", s.dataPoints}, {"components", s.components},
                                   {"transforms", s.transforms}, {"tables", s.tables}, {"actors", s.actors}, {"edges", s.edges},
                                   {"skippedEdges", s.skippedEdges}, {"skippedNodes", s.skippedNodes}}) {
    // StringRef stores the pointer without copying the characters. That holds here because the
    // keys are string literals, which outlive the tree.
    statistics.AddMember(rapidjson::StringRef(key), Json(static_cast<std::uint64_t>(value)), a);
  }
  Json warnings(rapidjson::kArrayType);
  for (const auto& warning : imported.warnings) warnings.PushBack(jsonString(warning, a), a);
  // The answer is joined as text because the document lives in a tree with its own allocator, and
  // writing it out directly saves copying it into `out`. The project name and the message pass
  // through writeJson for quoting and escaping. The format name is placed between quotes as it is,
  // so it must be free of characters that need escaping.
  return R"({"document":)" + writeJson(*imported.document) +
         R"(,"projectName":)" + writeJson(jsonString(imported.projectName, a)) +
         R"(,"format":")" + std::string(fileFormatName(format)) +
         R"(","statistics":)" + writeJson(statistics) + R"(,"warnings":)" + writeJson(warnings) +
         R"(,"message":)" + writeJson(jsonString(importSummary(imported), a)) + "}";
}

std::string parseYamlMethod(Engine&, Call& call) {
  const std::string_view text = textArgument(call);
  // Runs on the raw text, so the size is checked before any parsing work is done.
  checkImportSize(text);
  JsonTree tree;
  parseYaml(tree, text);
  return writeJson(tree);
}

// The screen `screenId` of the document a call works on.
ScreenRef screenArgument(const args::DocumentArg& doc, const std::string& screenId) {
  // A linear search in document order, so the first screen with the id is returned. Finding none
  // throws kNotFound, so callers can use the result without a test.
  for (const auto screen : doc.index().document().screens()) {
    if (screen.id() == screenId) return screen;
  }
  throw EngineError(errc::kNotFound, "no screen has the id \"" + screenId + "\"");
}

std::string screenFileMethod(Engine& engine, Call& call) {
  const std::string screenId = args::requireString(call.args, "screenId");
  const std::string projectName = args::optionalString(call.args, "projectName").value_or("Untitled Project");
  const args::DocumentArg doc(engine, call);
  JsonTree out;
  // The screen is looked up against the same document argument whose index is passed along, so the
  // two belong together.
  return writeJson(screenFile(doc.index(), screenArgument(doc, screenId), projectName, engine.now()(), out.GetAllocator()));
}

std::string exportScreenMethod(Engine& engine, Call& call) {
  const std::string screenId = args::requireString(call.args, "screenId");
  const std::string projectName = args::optionalString(call.args, "projectName").value_or("Untitled Project");
  const args::DocumentArg doc(engine, call);
  const ScreenRef screen = screenArgument(doc, screenId);
  JsonTree out;
  auto& a = out.GetAllocator();
  // Built as a value of its own in the arena of `out`. The root becomes an object only afterwards
  // and receives the file as text, not as a nested value.
  const Json file = screenFile(doc.index(), screen, projectName, engine.now()(), a);
  out.SetObject();
  // The file is written with an indent of 2 and then stored as a JSON string. The answer is thus
  // JSON holding JSON text, and a reader has to parse `text` a second time to reach the screen.
  out.AddMember("fileName", jsonString(screenFileName(screen.name()), a), a)
      .AddMember("text", jsonString(writeJson(file, 2), a), a);
  return writeJson(out);
}

std::string importScreenMethod(Engine& engine, Call& call) {
  const FileFormat format = importFormat(call.args);
  const std::string_view text = textArgument(call);
  const args::DocumentArg doc(engine, call);
  // The ids handed to the import as the known nodes. Image nodes are left out, so an id that
  // belongs to one is not in the set.
  std::unordered_set<std::string> nodeIds;
  for (const auto node : doc.index().document().nodes()) {
    if (!node.is(NodeKind::Image)) nodeIds.emplace(node.id());
  }
  const ImportedScreen imported = importScreenFile(text, format, nodeIds, engine.newId());
  JsonTree out;
  auto& a = out.GetAllocator();
  Json warnings(rapidjson::kArrayType);
  for (const auto& warning : imported.warnings) warnings.PushBack(jsonString(warning, a), a);
  // The screen is written straight from its own tree and the answer joined as text, the same way
  // as in importSpecMethod. The screen is not added to the document here.
  return R"({"screen":)" + writeJson(*imported.screen) + R"(,"format":")" + std::string(fileFormatName(format)) +
         R"(","warnings":)" + writeJson(warnings) + R"(,"message":)" +
         writeJson(jsonString(screenImportSummary(imported), a)) + "}";
}

// Each entry pairs the name a caller uses with a description and the function that answers it.
// Words in braces name arguments, so they should change together with what the function reads.
constexpr std::array kMethods{
    Method{"exportSpec",
           "the specification file of the held document (or {document}) for {projectName}, with the validation "
           "summary of {mode} when given: {fileName, text}",
           exportSpecMethod},
    Method{"specFile", "the content of the specification file exportSpec writes, as a JSON value", specFileMethod},
    Method{"importSpec",
           "a new document from a specification file's {text} in {format} (json or yaml; or by {fileName}), with "
           "the project name, statistics, warnings and the summary message",
           importSpecMethod},
    Method{"exportScreen", "the screen file of {screenId} of the held document (or {document}) for {projectName}: {fileName, text}",
           exportScreenMethod},
    Method{"screenFile", "the content of the screen file exportScreen writes, as a JSON value", screenFileMethod},
    Method{"importScreen",
           "a new screen from a screen file's {text} in {format} (json or yaml; or by {fileName}), checked against the "
           "held document's nodes, with the warnings and the summary message",
           importScreenMethod},
    Method{"parseYaml", "the JSON value of a YAML document's {text}", parseYamlMethod},
};

}  // namespace

std::span<const Method> specFileMethods() { return kMethods; }

}  // namespace pelorant
