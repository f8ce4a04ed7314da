#pragma once
// The engine's one method table: a method name and JSON arguments in, a JSON result or a
// typed error out. The WebAssembly module, the command line and the server are thin
// transports over it, so every method is reachable from each of them.

#include "analysis/graph.hpp"
#include "analysis/kept_validation.hpp"
#include "model/document.hpp"
#include "model/index.hpp"
#include "rpc/answer_changes.hpp"
#include "support/ids.hpp"
#include "support/json.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelorant {

class Engine;

/// One call's arguments: an object in a tree the method may keep (a document argument
/// becomes the held document without being copied).
struct Call {
  std::shared_ptr<JsonTree> tree;
  Json& args;
};

/// A method answers its result as JSON text.
using MethodFn = std::string (*)(Engine& engine, Call& call);

struct Method {
  std::string_view name;
  std::string_view summary;
  MethodFn run;
};

/// Throws EngineError when a method's answer could not be read back by the engine: "too-large"
/// when it would be nested deeper than the engine reads, "internal" when it is not UTF-8.
void checkAnswer(std::string_view method, std::string_view answer);

class Engine {
 public:
  Engine(IdFactory newId, Clock now);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Runs a method on arguments already read (`args` is the root of `tree`). Throws
  /// EngineError ("unknown-method", "bad-arguments", ...), also when the answer could not
  /// be read back (see checkAnswer).
  std::string call(std::string_view method, std::shared_ptr<JsonTree> args);
  /// The same with the arguments as JSON text (empty text = no arguments).
  std::string call(std::string_view method, std::string_view argsText);

  /// Text transport: `{"result": ...}` or `{"error": {"code": ..., "message": ...}}`.
  /// Never throws; stray exceptions become the "internal" error.
  std::string callText(std::string_view method, std::string_view argsText) noexcept;

  /// Every method, in the order they are listed for people.
  static std::span<const Method> methods();

  // The document held between calls, for methods.
  void hold(Document document);
  /// The held document's index; throws EngineError "no-document" when none is held.
  const DocumentIndex& held() const;
  Document& heldDocument();
  /// Rebuild the index after the held document was changed in place.
  void reindex();
  /// The held document's graph for the analyses, kept from call to call while the document
  /// stays; throws EngineError "no-document" when none is held.
  const FlowGraph& heldGraph();
  /// Has `upsert` replace the held nodes of `ids` in place and append the nodes of the ids
  /// not held, and renews their index entries and graph nodes (see
  /// DocumentIndex::upsertNodes); false when the index must be rebuilt instead.
  bool upsertHeldNodes(const std::vector<std::string_view>& ids, const std::function<void()>& upsert);

  /// The analysis answers given so far, for answering only what changed.
  AnswerChanges& analysisAnswers() { return analysisAnswers_; }
  /// The validation of the held graph in `mode` as last asked for (see KeptValidation).
  KeptValidation& keptValidation(EditorMode mode) { return keptValidations_[mode == EditorMode::Strict ? 0 : 1]; }

  const IdFactory& newId() const { return newId_; }
  const Clock& now() const { return now_; }

 private:
  void makeRoom();

  IdFactory newId_;
  Clock now_;
  std::unique_ptr<Document> document_;
  std::unique_ptr<DocumentIndex> index_;
  std::unique_ptr<FlowGraph> graph_;  // built when first asked for
  AnswerChanges analysisAnswers_;
  std::array<KeptValidation, 2> keptValidations_;  // strict, design
};

}  // namespace pelorant
