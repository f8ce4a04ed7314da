#pragma once
// JSON as the engine holds it: RapidJSON trees whose values live in the arena of their
// tree (no allocation per value, member order kept as read), numbers written the way a
// browser writes them, and input bounded so hostile text gives an error, never a crash.
//
// Everything of RapidJSON is reached through this header, which sets its options.

#include <stdexcept>

namespace pelorant {
/// A misuse of a JSON value (reading a string as a number, ...) is a bug: it throws.
[[noreturn]] void jsonAssertFailed(const char* what);
}  // namespace pelorant

#define RAPIDJSON_ASSERT(x) \
  do {                      \
    if (!(x)) ::pelorant::jsonAssertFailed(#x); \
  } while (false)
#define RAPIDJSON_HAS_STDSTRING 1
#define RAPIDJSON_NOMEMBERITERATORCLASS 1

#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelorant {

using Json = rapidjson::Value;
using JsonAllocator = rapidjson::Document::AllocatorType;
/// A JSON value together with the arena that owns everything reachable from it.
using JsonTree = rapidjson::Document;

/// Deepest nesting of arrays and objects accepted in any JSON text the engine reads.
inline constexpr int kMaxJsonDepth = 256;

/// Parses `text` into `tree`. Throws EngineError "bad-json" naming `what` on malformed
/// text, invalid UTF-8 or nesting deeper than kMaxJsonDepth.
void parseJson(JsonTree& tree, std::string_view text, std::string_view what);
/// The same, answering what is wrong with the text ("Missing a comma ... (at line 2,
/// column 5)") instead of throwing; nothing when it parsed.
std::optional<std::string> parseJsonProblem(JsonTree& tree, std::string_view text);

/// Why JSON text could not be read back by the engine: nested deeper than kMaxJsonDepth, or
/// holding text that is not UTF-8 (a lone surrogate included).
enum class JsonFault { TooDeep, NotUtf8 };
/// What keeps JSON text the engine has written from being read back by it, if anything.
std::optional<JsonFault> unreadableJson(std::string_view text);

/// Compact (indent < 0) or indented JSON text, with numbers as JSON.stringify writes them.
std::string writeJson(const Json& value, int indent = -1);

/// The entries of a list written as writeJson writes each, one after the other in `text`
/// without separators; answers where each entry's text ends.
std::vector<std::size_t> writeJsonEntries(const Json& list, std::string& text);
/// A value written compact as writeJson writes it, at the end of `text`.
void appendJson(const Json& value, std::string& text);

/// A number as a browser holds it: integral values become integers, non-finite ones null.
Json jsNumber(double value);
/// A string value copied into `allocator`.
Json jsonString(std::string_view text, JsonAllocator& allocator);

/// The text of a string value (which must be a string).
inline std::string_view view(const Json& string) { return {string.GetString(), string.GetStringLength()}; }

/// The member `key` of `object`, or nullptr when absent or when `object` is not an object.
const Json* member(const Json& object, std::string_view key);
Json* member(Json& object, std::string_view key);
/// The string at `key` of an object, or `fallback` when absent or not a string.
std::string_view stringOr(const Json& object, std::string_view key, std::string_view fallback);
/// The number at `key` of an object, or nothing when absent or not a number.
std::optional<double> numberAt(const Json& object, std::string_view key);
/// Is the member `key` the boolean true.
bool flagAt(const Json& object, std::string_view key);

/// Sets `key` of `object` to `value`, in place when present (order kept), else appended.
void setMember(Json& object, std::string_view key, Json&& value, JsonAllocator& allocator);
/// Removes `key` from `object`, keeping the order of the others. Returns whether it was there.
bool eraseMember(Json& object, std::string_view key);

/// The members of an object by name, for an object read or changed member by member:
/// member() and setMember() scan it, which over an object of many members, member by
/// member, takes time in the square of their number.
class MemberIndex {
 public:
  explicit MemberIndex(Json& object);
  /// The member `key` (the first of repeated names), or nullptr.
  Json* find(std::string_view key);
  /// As setMember: in place when present (order kept), else appended.
  void set(std::string_view key, Json&& value, JsonAllocator& allocator);

 private:
  Json& object_;
  std::unordered_map<std::string, rapidjson::SizeType> at_;
};

/// A short description of a JSON value's type for error messages ("a string", "null", ...).
std::string_view describeType(const Json& value);

/// Deep equality with objects compared regardless of member order and 50 == 50.0, in time
/// linear in the size of the values.
bool sameJson(const Json& a, const Json& b);

}  // namespace pelorant
