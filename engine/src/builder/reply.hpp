#pragma once
// Reading a language model's reply: the prose, and the actions of every <actions> block.
// The reply is untrusted text, so reading it is bounded (size, number of actions, nesting)
// and a block that cannot be read is reported, never thrown.

#include "support/json.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::builder {

inline constexpr std::size_t kMaxReplyBytes = 1u << 20;
inline constexpr std::size_t kMaxActions = 200;

struct ParsedReply {
  std::string text;                   // the reply without its blocks, trimmed
  std::shared_ptr<JsonTree> actions;  // an array: every element of every array block, in order
  std::vector<std::string> problems;  // one line per block that gave no actions, and the cut
};

/// Throws EngineError "too-large" for a reply beyond kMaxReplyBytes.
ParsedReply parseReply(std::string_view reply);

}  // namespace pelorant::builder
