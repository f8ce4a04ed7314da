// The WebAssembly face of the engine: an Engine class whose one method takes a method name
// and JSON arguments and answers the envelope {"result"} or {"error"}. Ids and time come
// from the functions the page hands to the constructor.
//
// The arguments arrive as UTF-8 bytes the page has written into the module's memory
// (TextEncoder.encodeInto is far faster than a character loop for large documents).

#include "rpc/engine.hpp"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>

namespace {

class WasmEngine {
 public:
  WasmEngine(emscripten::val newId, emscripten::val now)
      : engine_([newId] { return newId().as<std::string>(); }, [now] { return now().as<std::string>(); }) {}

  /// `bytes` is the address of `length` bytes of JSON text in the module's memory.
  std::string call(const std::string& method, std::uintptr_t bytes, std::size_t length) {
    return engine_.callText(method, std::string_view(reinterpret_cast<const char*>(bytes), length));
  }

 private:
  pelorant::Engine engine_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(pelorant_engine) {
  emscripten::class_<WasmEngine>("Engine")
      .constructor<emscripten::val, emscripten::val>()
      .function("call", &WasmEngine::call);
}
