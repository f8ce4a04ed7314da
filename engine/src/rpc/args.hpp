#pragma once
// Reading method arguments, with errors that name the argument.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"
#include "model/connection.hpp"
#include "model/index.hpp"
#include "rpc/engine.hpp"
#include "support/json.hpp"

#include <memory>
#include <optional>
#include <string>

namespace pelorant::args {

/// The argument `key`; throws "bad-arguments" when absent.
Json& require(Call& call, const char* key);
/// A required string argument.
std::string requireString(const Json& args, const char* key);
/// An optional string argument (absent or null gives nothing).
std::optional<std::string> optionalString(const Json& args, const char* key);
/// The editor mode ("strict" when absent).
EditorMode mode(const Json& args);
ProposedConnection connection(Call& call);
/// The document argument `key`, taken over without a copy.
Document document(Call& call, const char* key = "document");

/// The document a query works on: `args.document` when given, otherwise the held one.
class DocumentArg {
 public:
  DocumentArg(Engine& engine, Call& call);
  const DocumentIndex& index() const { return index_ ? *index_ : *held_; }
  /// Is it the held document (no document came with the call).
  bool held() const { return !index_; }

 private:
  std::unique_ptr<Document> own_;
  std::unique_ptr<DocumentIndex> index_;
  const DocumentIndex* held_ = nullptr;
};

/// The graph of the document a call reads: the engine's own, kept between calls, for the
/// held document; one built for the call for a document that came with it.
class GraphArg {
 public:
  GraphArg(Engine& engine, Call& call) : engine_(engine), doc_(engine, call) {
    if (!doc_.held()) own_ = std::make_unique<FlowGraph>(doc_.index());
    graph_ = own_ ? own_.get() : &engine.heldGraph();
  }
  const FlowGraph& operator*() const { return *graph_; }
  const DocumentIndex& index() const { return doc_.index(); }
  /// Is it the held document's graph (no document came with the call).
  bool held() const { return doc_.held(); }
  /// Its validation in `mode`: for the held document the engine's kept one, brought up to
  /// date (the analysis and the suggestions of one version share it); otherwise found for
  /// this call.
  const ValidationResult& validation(EditorMode mode) {
    if (held()) {
      KeptValidation& kept = engine_.keptValidation(mode);
      kept.update(*graph_, mode);
      return kept.result();
    }
    if (!own_validation_ || own_mode_ != mode) {
      own_validation_ = validate(*graph_, mode);
      own_mode_ = mode;
    }
    return *own_validation_;
  }

 private:
  Engine& engine_;
  DocumentArg doc_;
  std::unique_ptr<FlowGraph> own_;
  const FlowGraph* graph_;
  std::optional<ValidationResult> own_validation_;
  EditorMode own_mode_ = EditorMode::Design;
};

}  // namespace pelorant::args
