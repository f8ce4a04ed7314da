#pragma once
// YAML 1.2 read into the engine's JSON values: one document, the core schema (null, booleans,
// decimal, octal and hexadecimal integers, floats, .inf and .nan; everything else is text),
// block and flow collections, plain, quoted and block scalars, comments, anchors and aliases.
//
// The first problem stops the reading with a message that says what and where. Hostile
// text gives such a message, never a crash: nesting is bounded like JSON's, and aliases may
// not copy more than kMaxYamlAliasBytes of data in total (a "billion laughs" file stops
// there). Explicit keys ("? ") and collections used as keys are refused.

#include "support/json.hpp"

#include <cstddef>
#include <string_view>

namespace pelorant {

/// The most data (16 bytes per value plus the bytes of its strings) that aliases may copy.
inline constexpr std::size_t kMaxYamlAliasBytes = std::size_t{16} << 20;

/// Parses the one YAML document of `text` into `tree` (an empty text or a document
/// without content gives null). Throws EngineError "bad-yaml" whose message names the
/// problem and its line and column ("Unexpected ']' at line 3, column 7").
void parseYaml(JsonTree& tree, std::string_view text);

}  // namespace pelorant
