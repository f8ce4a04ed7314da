/*
 * Finds a method by name in one joined table, runs it on JSON arguments and returns its answer as
 * text, while holding one document between calls. Argument text is parsed and passed to the call
 * that takes a tree, which runs the method and checks the answer; callText wraps this and turns
 * exceptions into an error object. The held state is a chain: the index is built from the document
 * and the graph from the index. The chain is therefore dropped from the graph downwards, and the
 * graph is built again only when asked for.
 */
#include "rpc/engine.hpp"

#include "rpc/methods.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace pelorant {

Engine::Engine(IdFactory newId, Clock now) : newId_(std::move(newId)), now_(std::move(now)) {}
Engine::~Engine() = default;

std::span<const Method> Engine::methods() {
  // Joined once, on the first call, and not changed afterwards, so the spans handed out stay
  // valid.
  static const std::vector<Method> all = [] {
    std::vector<Method> joined;
    for (const auto table : {documentMethods(), analysisMethods(), overlayMethods(), layoutMethods(), entityMethods(), specFileMethods(),
                              builderMethods()}) {
      joined.insert(joined.end(), table.begin(), table.end());
    }
    return joined;
  }();
  return all;
}

void checkAnswer(std::string_view method, std::string_view answer) {
  const auto fault = unreadableJson(answer);
  if (!fault) return;
  if (*fault == JsonFault::TooDeep) {
    throw EngineError(errc::kTooLarge, std::string(method) + " cannot answer: the answer would be nested deeper than " +
                                           std::to_string(kMaxJsonDepth) +
                                           " levels, which the engine does not read (nest the data less deeply)");
  }
  throw EngineError(errc::kInternal, std::string(method) + " cannot answer: the answer would hold text that is not UTF-8");
}

std::string Engine::call(std::string_view method, std::shared_ptr<JsonTree> args) {
  if (args->IsNull()) args->SetObject();
  if (!args->IsObject()) throw EngineError(errc::kBadArguments, "arguments must be a JSON object");
  for (const auto& m : methods()) {
    if (m.name == method) {
      Call call{args, *args};
      std::string answer = m.run(*this, call);
      // The method has already run, so a throw here does not undo what it did to the held
      // document. A method that must not leave such a change behind checks its answer before
      // making it.
      checkAnswer(m.name, answer);
      return answer;
    }
  }
  throw EngineError(errc::kUnknownMethod, "unknown method " + quoteText(method));
}

std::string Engine::call(std::string_view method, std::string_view argsText) {
  auto args = std::make_shared<JsonTree>();
  if (argsText.empty()) {
    args->SetObject();
  } else {
    parseJson(*args, argsText, "the argument text");
  }
  return call(method, std::move(args));
}

std::string Engine::callText(std::string_view method, std::string_view argsText) noexcept {
  auto error = [](std::string_view code, std::string_view message) {
    try {
      JsonTree out;
      out.SetObject();
      Json detail(rapidjson::kObjectType);
      detail.AddMember("code", jsonString(code, out.GetAllocator()), out.GetAllocator());
      // A message may quote what came in; it goes out as UTF-8 of a readable length.
      detail.AddMember("message", jsonString(clipText(message, 4096), out.GetAllocator()), out.GetAllocator());
      out.AddMember("error", detail, out.GetAllocator());
      return writeJson(out);
    } catch (...) {
      return std::string(R"({"error":{"code":"internal","message":"out of memory"}})");
    }
  };
  try {
    // The answer is already JSON text and is put in as it stands: {"a":1} becomes
    // {"result":{"a":1}}.
    return "{\"result\":" + call(method, argsText) + "}";
  } catch (const EngineError& e) {
    return error(e.code(), e.what());
  } catch (const std::exception& e) {
    return error(errc::kInternal, e.what());
  } catch (...) {
    return error(errc::kInternal, "unexpected failure");
  }
}

void Engine::hold(Document document) {
  graph_.reset();
  index_.reset();
  document_ = std::make_unique<Document>(std::move(document));
  makeRoom();
  index_ = std::make_unique<DocumentIndex>(*document_);
}

const DocumentIndex& Engine::held() const {
  if (!index_) throw EngineError(errc::kNoDocument, "no document has been set (call setDocument first)");
  return *index_;
}

Document& Engine::heldDocument() {
  if (!document_) throw EngineError(errc::kNoDocument, "no document has been set (call setDocument first)");
  return *document_;
}

bool Engine::upsertHeldNodes(const std::vector<std::string_view>& ids, const std::function<void()>& upsert) {
  if (!index_) throw EngineError(errc::kNoDocument, "no document has been set (call setDocument first)");
  if (!index_->upsertNodes(ids, upsert)) return false;
  // A graph that cannot renew these nodes is dropped, and heldGraph builds a new one when next
  // asked. When the index refuses the upsert, the graph is left alone here and goes when the
  // caller reindexes.
  if (graph_ && !graph_->renewNodes(ids)) graph_.reset();
  return true;
}

const FlowGraph& Engine::heldGraph() {
  if (!graph_) graph_ = std::make_unique<FlowGraph>(held());
  return *graph_;
}

void Engine::reindex() {
  graph_.reset();
  if (!document_) return;
  index_.reset();
  makeRoom();
  index_ = std::make_unique<DocumentIndex>(*document_);
}

void Engine::makeRoom() {
  // Room for the nodes an agent creates one by one, so that each is appended where it is
  // held without reading everything again.
  DocumentIndex::makeRoom(*document_, std::max<std::size_t>(64, document_->nodes().size() / 2));
}

}  // namespace pelorant
