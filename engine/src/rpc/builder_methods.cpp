// The canvas builder: the system prompt for the language model, reading its replies, and
// carrying out their actions as one patch with a result per action and a check of what the
// turn left wrong. Nothing here changes the held document: the caller applies the patch.

#include "builder/actions.hpp"
#include "builder/prompt.hpp"
#include "builder/reply.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"

#include <array>

namespace pelorant {

namespace {

constexpr std::size_t kMaxFiles = 100;
// 4u << 20 is 4,194,304 bytes, and a file of exactly that size passes. The error text in
// filesArg() spells the limit out as 4 MiB, so change both together.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// Absent or null gives an empty list. The count is checked before any content is copied, and one
// bad entry rejects the whole call.
std::vector<builder::SourceFile> filesArg(const Json& args) {
  std::vector<builder::SourceFile> files;
  const Json* list = member(args, "files");
  if (list == nullptr || list->IsNull()) return files;
  if (!list->IsArray()) throw EngineError(errc::kBadArguments, "argument \"files\" must be a list of {path, content}");
  if (list->Size() > kMaxFiles) {
    throw EngineError(errc::kTooLarge, "at most " + std::to_string(kMaxFiles) + " files can be given");
  }
  for (const auto& file : list->GetArray()) {
    // A entry that is not an object is turned into two null pointers, so the single test below
    // covers it along with missing and non-text members.
    const Json* path = file.IsObject() ? member(file, "path") : nullptr;
    const Json* content = file.IsObject() ? member(file, "content") : nullptr;
    if (path == nullptr || !path->IsString() || content == nullptr || !content->IsString()) {
      throw EngineError(errc::kBadArguments, "each of \"files\" must be {path, content} with text values");
    }
    if (content->GetStringLength() > kMaxFileBytes) {
      throw EngineError(errc::kTooLarge, "the file \"" + std::string(view(*path)) + "\" is larger than 4 MiB");
    }
    files.push_back({std::string(view(*path)), std::string(view(*content))});
  }
  return files;
}

// The strings and the list share the allocator passed in, which must be that of the tree the list
// is added to.
Json textList(const std::vector<std::string>& lines, JsonAllocator& a) {
  Json list(rapidjson::kArrayType);
  for (const auto& line : lines) list.PushBack(jsonString(line, a), a);
  return list;
}

std::string builderPromptMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const std::string files = builder::filesText(filesArg(call.args));
  // This tree lends its allocator to the one string; its own root is not used, and the answer is a
  // bare JSON string.
  JsonTree out;
  return writeJson(jsonString(builder::systemPrompt(doc.index().document(), files), out.GetAllocator()));
}

std::string describeCanvasMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  JsonTree out;
  return writeJson(jsonString(builder::describeCanvas(doc.index().document()), out.GetAllocator()));
}

// Needs neither the engine nor a document, so a reply can be read without carrying anything out.
std::string parseReplyMethod(Engine&, Call& call) {
  const builder::ParsedReply reply = builder::parseReply(args::requireString(call.args, "reply"));
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  // The actions live in the reply's own tree, so they are copied into this one; AddMember() would
  // otherwise need a value it can move from.
  out.AddMember("text", jsonString(reply.text, a), a)
      .AddMember("actions", Json(*reply.actions, a), a)
      .AddMember("problems", textList(reply.problems, a), a);
  return writeJson(out);
}

// {reply} or {actions}; answers {text, problems, results, patch, check}.
std::string applyReplyMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const EditorMode mode = args::mode(call.args);
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  // Declared outside the branch because `actions` may point into it and is still read by
  // applyActions() further down.
  std::optional<builder::ParsedReply> reply;
  // When both arguments come, the actions win and the reply is not read. In that case the answer
  // has no "text" or "problems", since those come from parsing. A null "actions" counts as given
  // and is refused as not a list.
  const Json* actions = member(call.args, "actions");
  if (actions == nullptr) {
    reply = builder::parseReply(args::requireString(call.args, "reply"));
    actions = reply->actions.get();
    out.AddMember("text", jsonString(reply->text, a), a).AddMember("problems", textList(reply->problems, a), a);
  } else if (!actions->IsArray()) {
    throw EngineError(errc::kBadArguments, "argument \"actions\" must be a list");
  }
  const Document& before = doc.index().document();
  builder::Turn turn = builder::applyActions(before, *actions, engine.newId());
  Json results(rapidjson::kArrayType);
  for (const auto& result : turn.results) {
    Json entry(rapidjson::kObjectType);
    entry.AddMember("success", result.success, a).AddMember("message", jsonString(result.message, a), a);
    // The id is left out when empty, so the UI can tell by its absence that there is none. It has
    // to be added before PushBack(), which moves the entry away and leaves it null.
    if (!result.id.empty()) entry.AddMember("id", jsonString(result.id, a), a);
    results.PushBack(entry, a);
  }
  // The turn brings the finished document along with the patch, so the check compares the two
  // documents directly and the patch need not be applied here.
  const Document after(turn.after, *turn.after);
  const builder::SelfCheck check = builder::selfCheck(before, after, mode);
  Json checkJson(rapidjson::kObjectType);
  // The casts pick RapidJSON's 64-bit unsigned constructor, whatever integer type the counts have.
  checkJson.AddMember("findings", static_cast<std::uint64_t>(check.findings), a)
      .AddMember("errors", static_cast<std::uint64_t>(check.errors), a)
      .AddMember("summary", jsonString(check.summary, a), a)
      .AddMember("fixPrompt", jsonString(check.fixPrompt, a), a);
  // `results` and `checkJson` are moved in and are null afterwards, while the patch belongs to the
  // turn and is copied.
  out.AddMember("results", results, a)
      .AddMember("patch", Json(turn.patch.json(), a), a)
      .AddMember("check", checkJson, a);
  return writeJson(out);
}

// Both coordinates go through jsNumber() rather than in as raw doubles.
std::string startPointMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const Point p = builder::startPoint(doc.index().document());
  JsonTree out;
  out.SetObject();
  out.AddMember("x", jsNumber(p.x), out.GetAllocator()).AddMember("y", jsNumber(p.y), out.GetAllocator());
  return writeJson(out);
}

// The array's size is deduced, so a new method needs just its line here and a function defined
// above. Being constexpr at namespace scope, it lives as long as the program, which keeps the span
// given out by builderMethods() valid.
constexpr std::array kMethods{
    Method{"builderPrompt", "the canvas builder's system prompt for the {document} (or the held one) and loaded {files}",
           builderPromptMethod},
    Method{"describeCanvas", "the canvas builder's text description of the {document} (or the held one)",
           describeCanvasMethod},
    Method{"parseReply", "a model {reply} -> its prose {text}, its {actions} and the {problems} of unreadable blocks",
           parseReplyMethod},
    Method{"applyReply",
           "carry out a model {reply} (or {actions}) on the {document} (or the held one): one patch, a result per action "
           "and what the turn left wrong in {mode}",
           applyReplyMethod},
    Method{"builderStartPoint", "where the canvas builder puts the first new node of the {document}", startPointMethod},
};

}  // namespace

std::span<const Method> builderMethods() { return kMethods; }

}  // namespace pelorant
