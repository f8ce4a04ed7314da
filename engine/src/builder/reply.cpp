/*
 * Splits a reply into prose and actions in one pass from left to right. Each round of the loop
 * finds an opening tag and its closing tag, moves the prose before them to the text, and parses
 * what lies between. A bad block adds a problem line and the loop goes on, so later blocks are
 * still read.
 */
#include "builder/reply.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

namespace pelorant::builder {

namespace {

constexpr std::string_view kOpen = "<actions>";
constexpr std::string_view kClose = "</actions>";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The first place at or after `from` where `tag` (lower case) occurs, letter case ignored.
std::size_t findTag(std::string_view text, std::string_view tag, std::size_t from) {
  if (tag.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + tag.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < tag.size() && lowerAscii(text[i + k]) == tag[k]) ++k;
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

ParsedReply parseReply(std::string_view reply) {
  if (reply.size() > kMaxReplyBytes) {
    throw EngineError(errc::kTooLarge, "The reply is larger than " + std::to_string(kMaxReplyBytes >> 10) +
                                           " KiB; it was not read");
  }
  ParsedReply out;
  out.actions = std::make_shared<JsonTree>();
  out.actions->SetArray();
  auto& a = out.actions->GetAllocator();
  std::string text;
  std::size_t at = 0;
  std::size_t blockNumber = 0;
  bool cut = false;
  while (true) {
    const std::size_t open = findTag(reply, kOpen, at);
    if (open == std::string_view::npos) break;
    const std::size_t close = findTag(reply, kClose, open + kOpen.size());
    // An opening tag that is never closed ends the search, and the tail from there on stays in the
    // text.
    if (close == std::string_view::npos) break;
    ++blockNumber;
    // The prose is taken and the position moved on before parsing, so a block that fails is still
    // removed from the text and the loop always advances.
    text += reply.substr(at, open - at);
    at = close + kClose.size();
    const std::string_view content = trimBlanks(reply.substr(open + kOpen.size(), close - open - kOpen.size()));
    JsonTree block;
    const std::string where = "actions block " + std::to_string(blockNumber);
    if (const auto problem = parseJsonProblem(block, content)) {
      out.problems.push_back("Failed to parse " + where + ": " + *problem);
      continue;
    }
    if (!block.IsArray()) {
      out.problems.push_back("Skipped " + where + ": it holds " + std::string(describeType(block)) +
                             ", not a list of actions");
      continue;
    }
    for (auto& action : block.GetArray()) {
      // The cut is noted only when an action beyond the limit turns up: exactly 200 leave no
      // problem line.
      if (out.actions->Size() >= kMaxActions) {
        cut = true;
        break;
      }
      // Copied with the result's allocator, because the block and its memory are gone at the end
      // of this round.
      out.actions->PushBack(Json(action, a), a);
    }
  }
  text += reply.substr(at);
  if (cut) {
    out.problems.push_back("Only the first " + std::to_string(kMaxActions) + " actions of the reply were read");
  }
  out.text = std::string(trimBlanks(text));
  return out;
}

}  // namespace pelorant::builder
