/*
 * Reads typed values out of a call's JSON arguments and throws a "bad-arguments" error naming the
 * key when one is missing or of the wrong type. The optional readers build on the required ones,
 * so a wrong type gives the same message in both. DocumentArg settles whether a query works on the
 * engine's held document or on one sent with the call.
 */
#include "rpc/args.hpp"

#include "support/errors.hpp"

namespace pelorant::args {

Json& require(Call& call, const char* key) {
  Json* value = member(call.args, key);
  if (value == nullptr) throw EngineError(errc::kBadArguments, std::string("argument \"") + key + "\" is missing");
  return *value;
}

std::string requireString(const Json& args, const char* key) {
  const Json* value = member(args, key);
  if (value == nullptr) throw EngineError(errc::kBadArguments, std::string("argument \"") + key + "\" is missing");
  if (!value->IsString()) {
    throw EngineError(errc::kBadArguments, std::string("argument \"") + key + "\" must be a string, not " +
                                               std::string(describeType(*value)));
  }
  return std::string(view(*value));
}

std::optional<std::string> optionalString(const Json& args, const char* key) {
  const Json* value = member(args, key);
  if (value == nullptr || value->IsNull()) return std::nullopt;
  return requireString(args, key);
}

EditorMode mode(const Json& args) {
  const auto value = optionalString(args, "mode");
  return value ? parseEditorMode(*value) : EditorMode::Strict;
}

ProposedConnection connection(Call& call) {
  const Json& value = require(call, "connection");
  if (!value.IsObject()) throw EngineError(errc::kBadArguments, "argument \"connection\" must be an object");
  return {requireString(value, "source"), requireString(value, "target"), optionalString(value, "sourceHandle"),
          optionalString(value, "targetHandle")};
}

Document document(Call& call, const char* key) { return Document(call.tree, require(call, key)); }

DocumentArg::DocumentArg(Engine& engine, Call& call) {
  // An explicit null still counts as a document given and goes to document(), unlike null for an
  // optional string. The held index is borrowed from the engine, while own_ must be filled before
  // index_, which is built over it.
  if (member(call.args, "document") == nullptr) {
    held_ = &engine.held();
    return;
  }
  own_ = std::make_unique<Document>(document(call));
  index_ = std::make_unique<DocumentIndex>(*own_);
}

}  // namespace pelorant::args
