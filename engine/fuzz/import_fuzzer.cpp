// libFuzzer target over the import of specification files, diagram and screen files alike.
// The first byte chooses the format (even: JSON, odd: YAML) and the kind of file (bit 1 set:
// a screen file), the rest is the file's text.
//
// Besides "no crash, no sanitizer report", every accepted file must give a well-formed
// document, and writing that document and reading the written file back must give the
// same counts and, written again, the same text. A refusal must be an EngineError with
// the code "bad-file"; any other error is a fault.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"
#include "model/document.hpp"
#include "model/index.hpp"
#include "specfile/export.hpp"
#include "specfile/import.hpp"
#include "specfile/screen.hpp"
#include "support/errors.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace pelorant;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fault: %s\n", what.c_str());
  std::abort();
}

IdFactory counter() {
  auto next = std::make_shared<int>(0);
  return [next] { return "id-" + std::to_string(++*next); };
}

// The file written for an imported diagram, with the validation summary in strict mode.
std::string write(ImportedDiagram& imported) {
  auto tree = std::shared_ptr<JsonTree>(std::move(imported.document));
  const Document document(tree, *tree);  // throws on a malformed document: a fault
  const DocumentIndex index(document);
  const ValidationResult result = validate(FlowGraph(index), EditorMode::Strict);
  SpecFileOptions options{imported.projectName, "2026-01-01T00:00:00.000Z",
                          ValidationSummary{result.mode, result.isValid(), result.errorCount, result.warningCount}};
  return writeSpecFile(index, options);
}

bool sameCounts(const ImportStatistics& a, const ImportStatistics& b) {
  return a.dataPoints == b.dataPoints && a.components == b.components && a.transforms == b.transforms &&
         a.tables == b.tables && a.edges == b.edges;
}

// The screen file written for an imported screen, as the only screen of a document with no nodes.
std::string writeScreen(const ImportedScreen& imported) {
  checkScreen(*imported.screen, "screen");  // throws on a malformed screen: a fault
  auto tree = std::make_shared<JsonTree>();
  tree->SetObject();
  auto& a = tree->GetAllocator();
  Json screens(rapidjson::kArrayType);
  screens.PushBack(Json(*imported.screen, a), a);
  tree->AddMember("nodes", Json(rapidjson::kArrayType), a).AddMember("screens", screens, a);
  const Document document(tree, *tree);
  const DocumentIndex index(document);
  JsonTree out;
  return writeJson(screenFile(index, document.screens()[0], "Fuzz", "2026-01-01T00:00:00.000Z", out.GetAllocator()), 2);
}

void screenRoundTrip(std::string_view text, FileFormat format) {
  const ImportedScreen first = importScreenFile(text, format, {}, counter());
  const std::string written = writeScreen(first);
  const ImportedScreen second = importScreenFile(written, FileFormat::JsonText, {}, counter());
  if (second.regionCount != first.regionCount) fault("reading the written screen file gives other regions");
  if (writeScreen(second) != written) fault("writing the read screen file again gives another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const FileFormat format = data[0] % 2 == 0 ? FileFormat::JsonText : FileFormat::YamlText;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 2) != 0) {
    try {
      screenRoundTrip(text, format);
    } catch (const EngineError& e) {
      if (e.code() != errc::kBadFile) fault(e.code() + ": " + e.what());
    }
    return 0;
  }
  try {
    ImportedDiagram first = importSpecFile(text, format, counter());
    const ImportStatistics counts = first.statistics;
    const std::string written = write(first);
    if (counts.dataPoints + counts.components + counts.transforms + counts.tables == 0) return 0;
    ImportedDiagram second = importSpecFile(written, FileFormat::JsonText, counter());
    if (!sameCounts(counts, second.statistics) || second.statistics.skippedEdges != 0 ||
        second.statistics.skippedNodes != 0) {
      fault("reading the written file gives other counts");
    }
    if (write(second) != written) fault("writing the read file again gives another text");
  } catch (const EngineError& e) {
    if (e.code() != errc::kBadFile) fault(e.code() + ": " + e.what());
  }
  return 0;
}
