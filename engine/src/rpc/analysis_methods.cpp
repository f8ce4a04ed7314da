// Methods over what is wrong with a diagram: the validation rules, the structure analysis,
// the fix prompt and the analysis count, and the facts the views show beside them. Each
// reads the held document, or `document` when given; `mode` is "design" unless given.

#include "analysis/display.hpp"
#include "analysis/fix_prompt.hpp"
#include "analysis/graph.hpp"
#include "analysis/kept_validation.hpp"
#include "analysis/report.hpp"
#include "analysis/structure.hpp"
#include "analysis/validation.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace pelorant {

namespace {

// Names are left to parseEditorMode; a call without a mode gets the design rules.
EditorMode validationMode(const Json& args) {
  const auto mode = args::optionalString(args, "mode");
  return mode ? parseEditorMode(*mode) : EditorMode::Design;
}

using args::GraphArg;

std::string validateMethod(Engine& engine, Call& call) {
  // Read before the graph is obtained, so a problem with the mode is reported first.
  const EditorMode mode = validationMode(call.args);
  const GraphArg graph(engine, call);
  // Lends its allocator to the answer. The text is written before this tree is destroyed, so
  // nothing returned points into it.
  JsonTree out;
  return writeJson(toJson(validate(*graph, mode), out.GetAllocator()));
}

std::string analyseStructureMethod(Engine& engine, Call& call) {
  const GraphArg graph(engine, call);
  JsonTree out;
  return writeJson(toJson(analyseStructure(*graph), out.GetAllocator()));
}

std::string fixPromptMethod(Engine& engine, Call& call) {
  const EditorMode mode = validationMode(call.args);
  const GraphArg graph(engine, call);
  JsonTree out;
  // The prompt is wrapped as a JSON string, so its quotes and line breaks are escaped in the
  // answer.
  return writeJson(jsonString(fixPrompt(validate(*graph, mode)), out.GetAllocator()));
}

std::string analysisCountMethod(Engine& engine, Call& call) {
  const EditorMode mode = validationMode(call.args);
  const GraphArg graph(engine, call);
  // A bare decimal number is already valid JSON, so no tree is needed.
  return std::to_string(analysisCount(analyseStructure(*graph), validate(*graph, mode)));
}

std::string displayFactsMethod(Engine& engine, Call& call) {
  const GraphArg graph(engine, call);
  JsonTree out;
  return writeJson(displayFacts(*graph, out.GetAllocator()));
}

// Everything the editor shows about the document, as the pieces of one object (see
// AnswerChanges). The validation of the held graph is the engine's kept one, its lists of
// findings about single nodes taken as they are already written.
std::vector<AnswerChanges::Piece> analysisPieces(Engine& engine, GraphArg& graph, EditorMode mode) {
  const ValidationResult& validation = graph.validation(mode);
  // Null when the graph is not the held one; there is then no kept text to reuse and the lists are
  // written in full from `validation`.
  KeptValidation* kept = graph.held() ? &engine.keptValidation(mode) : nullptr;
  const StructureAnalysis structure = analyseStructure(*graph);
  JsonTree json;
  auto& a = json.GetAllocator();
  json.SetObject();
  // The last argument is true when no kept text will stand in for the lists, which is the case for
  // a document given with the call.
  json.AddMember("validation", toJson(validation, a, kept == nullptr), a);
  json.AddMember("structure", toJson(structure, a), a);
  // Uses the same structure and validation as the other members, so the count agrees with the
  // findings beside it.
  json.AddMember("analysisCount", Json(static_cast<std::uint64_t>(analysisCount(structure, validation))), a);
  json.AddMember("fixPrompt", jsonString(fixPrompt(validation), a), a);
  json.AddMember("display", displayFacts(*graph, a), a);
  auto pieces = AnswerChanges::piecesOf(json);
  if (kept != nullptr) {
    // Each kept list finds its piece by path, "validation." followed by the list's name. The names
    // here and the members written by toJson must therefore match.
    for (const KeptValidation::ListText& list : kept->lists()) {
      const std::string path = "validation." + std::string(list.name);
      const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) { return p.path == path; });
      // A mismatch fails the call; carrying on would leave that piece without the kept findings.
      if (piece == pieces.end()) throw EngineError(errc::kInternal, "the analysis has no list " + path);
      piece->text = list.text;
      // Replaced together with the text, since the ends belong to that text and not to the one
      // written above.
      piece->ends = list.ends;
    }
  }
  return pieces;
}

std::string analyseMethod(Engine& engine, Call& call) {
  const EditorMode mode = validationMode(call.args);
  GraphArg graph(engine, call);
  // Joins the same pieces that analyseChanges compares, so both methods draw on one description of
  // the analysis.
  return AnswerChanges::wholeText(analysisPieces(engine, graph, mode));
}

std::string analyseChangesMethod(Engine& engine, Call& call) {
  const EditorMode mode = validationMode(call.args);
  std::optional<std::uint64_t> since;
  // An explicit null means the same as leaving the argument out: no earlier revision is claimed.
  if (const Json* given = member(call.args, "since"); given != nullptr && !given->IsNull()) {
    // Negative numbers, fractions and strings are refused instead of being rounded or converted.
    if (!given->IsUint64()) throw EngineError(errc::kBadArguments, "argument \"since\" must be a revision number");
    since = given->GetUint64();
  }
  GraphArg graph(engine, call);
  // The pieces are all made on every call; `since` affects what is sent back, not how much is
  // analysed.
  return engine.analysisAnswers().answer(analysisPieces(engine, graph, mode), since);
}

// Each row gives the name to call, its description and the function that serves it. A new method
// needs a row here to be offered.
constexpr std::array kMethods{
    Method{"analyse", "validation, structure analysis, analysis count, fix prompt and display facts in {mode}",
           analyseMethod},
    Method{"analyseChanges",
           "the analyse answer as what changed since revision {since} was answered (all of it when another was)",
           analyseChangesMethod},
    Method{"validate", "the validation result in {mode}", validateMethod},
    Method{"analyseStructure", "orphans, duplicate-label groups and the nodes considered", analyseStructureMethod},
    Method{"fixPrompt", "the prompt that asks for the validation findings of {mode} to be fixed", fixPromptMethod},
    Method{"analysisCount", "orphans + duplicate groups + validation findings in {mode}", analysisCountMethod},
    Method{"displayFacts", "workflow members, muted edges, used table columns and screen counts", displayFactsMethod},
};

}  // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const Method> analysisMethods() { return kMethods; }

}  // namespace pelorant
