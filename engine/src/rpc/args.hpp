#pragma once
// Reading method arguments, with errors that name the argument.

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

}  // namespace pelorant::args
