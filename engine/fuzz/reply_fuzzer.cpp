// libFuzzer target over reading a language model's reply and carrying out its actions on a
// small diagram. The input is the reply text.
//
// Besides "no crash, no sanitizer report": reading never throws but for a reply over the
// size limit; no complete actions block is left in the prose; there is one result per action
// (at most the limit); the turn's patch is well formed and applying it to the diagram gives a
// well-formed document; and the check of the result runs.

#include "builder/actions.hpp"
#include "builder/reply.hpp"
#include "model/document.hpp"
#include "model/patch.hpp"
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

constexpr std::string_view kDiagram = R"({"nodes":[
  {"id":"email","type":"datapoint","position":{"x":100,"y":100},"data":{"label":"Email","type":"string","source":"captured"}},
  {"id":"form","type":"component","position":{"x":400,"y":100},"data":{"label":"Login Form","captures":["Email"]}},
  {"id":"users","type":"table","position":{"x":0,"y":300},"data":{"label":"Users","columns":[{"name":"email","type":"string"}]}},
  {"id":"check","type":"transform","position":{"x":700,"y":100},"data":{"label":"Check","type":"validation"}}],
 "edges":[{"id":"e1","source":"form","target":"email"},{"id":"e2","source":"email","target":"check"}],
 "screens":[{"id":"s1","name":"Login","regions":[{"id":"r1","componentNodeId":"form","elementIds":["email"]}]}],
 "subviews":[{"id":"v1","name":"Auth","nodePositions":[{"nodeId":"email","x":0,"y":0}]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  builder::ParsedReply parsed;
  try {
    parsed = builder::parseReply(reply);
  } catch (const EngineError& e) {
    if (e.code() != errc::kTooLarge) fault(std::string("reading threw ") + e.code() + ": " + e.what());
    return 0;
  }
  // The tags are ASCII: fold only ASCII letters, as the reader does (a byte that is not UTF-8
  // must not vanish and join the letters around it into a tag).
  std::string lower = parsed.text;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  const auto open = lower.find("<actions>");
  if (open != std::string::npos && lower.find("</actions>", open) != std::string::npos) {
    fault("a complete actions block was left in the prose");
  }
  if (parsed.actions->Size() > builder::kMaxActions) fault("more actions than the limit were read");

  const Document before = Document::parse(kDiagram);
  auto counter = std::make_shared<int>(0);
  const IdFactory newId = [counter] { return "id-" + std::to_string(++*counter); };
  try {
    builder::Turn turn = builder::applyActions(before, *parsed.actions, newId);
    if (turn.results.size() != parsed.actions->Size()) fault("not one result per action");
    checkPatch(turn.patch.json());
    Document applied = Document::parse(before.write());
    applyPatch(applied, turn.patch.json());
    const Document reread = Document::parse(applied.write());
    const Document after(turn.after, *turn.after);
    if (reread.write() != Document::parse(after.write()).write()) fault("the patch does not give the turn's result");
    for (const auto mode : {EditorMode::Strict, EditorMode::Design}) builder::selfCheck(before, after, mode);
  } catch (const EngineError& e) {
    fault(std::string("carrying out the actions threw ") + e.code() + ": " + e.what());
  }
  return 0;
}
