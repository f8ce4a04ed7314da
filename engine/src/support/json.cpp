#include "support/json.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pelorant {

void jsonAssertFailed(const char* what) {
  throw EngineError(errc::kInternal, std::string("JSON value used wrongly: ") + what);
}

namespace {

// What one pass over the text finds before the parser sees it: where nesting first goes
// beyond the limit (so no later walk over the tree can exhaust the stack), and whether a
// number is one that RapidJSON 1.1's full-precision conversion may get wrong (see
// ExactNumbers): one with an exponent or with more than twenty characters.
struct Scan {
  std::optional<std::size_t> tooDeep;
  // Where a string escapes half of a surrogate pair without the other half ("\udc00"):
  // no UTF-8 text can hold it, and RapidJSON 1.1 lets a lone low half through.
  std::optional<std::size_t> loneSurrogate;
  bool unusualNumber = false;
  bool ascii = true;  // no byte above 0x7F: nothing for the parser to check as UTF-8
};

// The UTF-16 unit of the escape "\uXXXX" at text[at], or -1 when there is none.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char d = text[k];
    const int digit = d >= '0' && d <= '9'   ? d - '0'
                      : d >= 'a' && d <= 'f' ? d - 'a' + 10
                      : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// `Numbers`: also look at numbers (for the parse; the check of answers has no need).
template <bool Numbers = true>
Scan scan(std::string_view text) {
  Scan out;
  int depth = 0;
  bool inString = false;
  unsigned char high = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    high |= static_cast<unsigned char>(c);
    if (inString) {
      if (c == '\\') {
        const int unit = escapedUnit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const int next = escapedUnit(text, i + 6);
          if (next < 0xDC00 || next > 0xDFFF) {
            out.loneSurrogate = i;
            return out;
          }
          i += 11;  // the pair
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          out.loneSurrogate = i;
          return out;
        } else {
          ++i;
        }
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        out.tooDeep = i;
        return out;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (Numbers && (c == '-' || (c >= '0' && c <= '9'))) {
      // A number, or what the parser will take one from.
      std::size_t j = i;
      bool exponent = false;
      for (; j < text.size(); ++j) {
        const char d = text[j];
        exponent = exponent || d == 'e' || d == 'E';
        if (!(d >= '0' && d <= '9') && d != '.' && d != '-' && d != '+' && d != 'e' && d != 'E') break;
      }
      out.unusualNumber = out.unusualNumber || exponent || j - i > 20;
      i = j - 1;
    }
  }
  out.ascii = (high & 0x80) == 0;
  return out;
}

// Line and column of a byte offset, for messages people can act on.
std::string place(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Writes a finite, non-integral double the way ECMAScript's Number::toString does: the
// fewest significant digits that read back as the same number (the closest such when
// several do), placed as "0.1", "123.45", "1e-7" or "1.5e+21".
void appendNumber(std::string& out, double value) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  // Multiples of 1/64 below 2^31 (halves, quarters: most coordinates) are written exactly,
  // without the search below, which is slow where printf is (WebAssembly). Their exact
  // decimals are also their shortest: any shorter decimal lies at least 5e-7 away, more
  // than half the spacing of doubles there.
  if (const double scaled = value * 64; value < 2147483648.0 && scaled == std::trunc(scaled)) {
    const auto units = static_cast<std::uint64_t>(scaled);
    out += std::to_string(units >> 6);
    std::string fraction = std::to_string((units & 63) * 15625);  // sixty-fourths in millionths
    fraction.insert(0, 6 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
    return;
  }
  char text[40];
  int precision = 1;
  for (; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
  // text is d[.ddd]e±x: collect the digits and the decimal exponent.
  std::string digits;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int length = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point
  if (length <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - length), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
}

// A double as JSON.stringify writes it: integral values as integers, non-finite ones as null.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
  } else if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    out += std::to_string(static_cast<std::int64_t>(value));
  } else {
    appendNumber(out, value);
  }
}

// RapidJSON's indenting writer with numbers as a browser writes them.
template <typename Base>
class JsWriter : public Base {
 public:
  using Base::Base;
  bool Double(double value) {
    std::string text;
    appendDouble(text, value);
    return Base::RawValue(text.data(), text.size(), rapidjson::kNumberType);
  }
};

// The bytes a JSON string cannot hold as they are: quotes, backslashes, control characters.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 0x20; ++c) escaped[static_cast<std::size_t>(c)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// Text written through a cursor into a string grown ahead of it: a bounds check per piece
// written, not per byte. The string holds spare bytes after the cursor until finish().
class TextOut {
 public:
  explicit TextOut(std::string& text) : text_(text), at_(text.size()) {}
  // Room for `n` more bytes at the cursor.
  char* room(std::size_t n) {
    if (text_.size() - at_ < n) text_.resize(std::max(text_.size() * 2, at_ + n));
    return text_.data() + at_;
  }
  // The cursor moved to `end`, within the room asked for.
  void moveTo(const char* end) { at_ = static_cast<std::size_t>(end - text_.data()); }
  void put(char c) { *room(1) = c, ++at_; }
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    at_ += piece.size();
  }
  std::size_t size() const { return at_; }
  void finish() { text_.resize(at_); }

 private:
  std::string& text_;
  std::size_t at_;
};

// A string as RapidJSON's writer escapes it: quotes, backslashes and control characters;
// other bytes as they are.
void appendString(TextOut& out, const char* text, std::size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* to = out.room(2 + 6 * length);
  *to++ = '"';
  const char* const end = text + length;
  for (const char* p = text; p != end; ++p) {
    // A run of plain bytes, copied at once.
    const char* plain = p;
    while (p != end && !kEscaped[static_cast<unsigned char>(*p)]) ++p;
    std::memcpy(to, plain, static_cast<std::size_t>(p - plain));
    to += p - plain;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    *to++ = '\\';
    switch (c) {
      case '"': *to++ = '"'; break;
      case '\\': *to++ = '\\'; break;
      case '\b': *to++ = 'b'; break;
      case '\t': *to++ = 't'; break;
      case '\n': *to++ = 'n'; break;
      case '\f': *to++ = 'f'; break;
      case '\r': *to++ = 'r'; break;
      default:
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = kHex[c >> 4];
        *to++ = kHex[c & 15];
    }
  }
  *to++ = '"';
  out.moveTo(to);
}

// Compact JSON text of a value. The nesting of any value the engine holds is bounded
// (kMaxJsonDepth for what it reads), so the recursion is too.
void appendCompact(TextOut& out, const Json& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: out.put("null"); return;
    case rapidjson::kFalseType: out.put("false"); return;
    case rapidjson::kTrueType: out.put("true"); return;
    case rapidjson::kStringType: appendString(out, value.GetString(), value.GetStringLength()); return;
    case rapidjson::kNumberType: {
      std::string number;
      if (value.IsDouble()) {
        appendDouble(number, value.GetDouble());
      } else if (value.IsInt64()) {
        number = std::to_string(value.GetInt64());
      } else {
        number = std::to_string(value.GetUint64());
      }
      out.put(number);
      return;
    }
    case rapidjson::kObjectType: {
      out.put('{');
      bool first = true;
      for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        if (!first) out.put(',');
        first = false;
        appendString(out, it->name.GetString(), it->name.GetStringLength());
        out.put(':');
        appendCompact(out, it->value);
      }
      out.put('}');
      return;
    }
    case rapidjson::kArrayType: {
      out.put('[');
      bool first = true;
      for (const Json& entry : value.GetArray()) {
        if (!first) out.put(',');
        first = false;
        appendCompact(out, entry);
      }
      out.put(']');
      return;
    }
  }
}

// The scan has bounded the nesting before any parse, so the recursive parser (faster than
// the iterative one) cannot exhaust the stack. Text of ASCII alone needs no UTF-8 check.
constexpr unsigned kAsciiParseFlags = rapidjson::kParseFullPrecisionFlag;
constexpr unsigned kParseFlags = kAsciiParseFlags | rapidjson::kParseValidateEncodingFlag;

// Builds a tree as JsonTree::Parse does, but is handed every number as its text and
// converts it with strtod, which rounds correctly: RapidJSON 1.1's own conversion reads a
// zero with an exponent ("0e100") as a huge number in WebAssembly and goes through
// undefined behaviour for numbers of hundreds of digits. Integers that fit 64 bits stay
// integers, as RapidJSON keeps them.
class ExactNumbers {
 public:
  explicit ExactNumbers(JsonTree& tree) : tree_(tree) {}

  bool Null() { return tree_.Null(); }
  bool Bool(bool b) { return tree_.Bool(b); }
  bool Int(int i) { return tree_.Int(i); }
  bool Uint(unsigned i) { return tree_.Uint(i); }
  bool Int64(std::int64_t i) { return tree_.Int64(i); }
  bool Uint64(std::uint64_t i) { return tree_.Uint64(i); }
  bool Double(double d) { return tree_.Double(d); }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return tree_.String(text, length, copy); }
  bool StartObject() { return tree_.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return tree_.Key(text, length, copy); }
  bool EndObject(rapidjson::SizeType members) { return tree_.EndObject(members); }
  bool StartArray() { return tree_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return tree_.EndArray(elements); }

  // `text` is a number of JSON's grammar ending with a NUL (the reader copies numbers when
  // it does not parse in place).
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number(text, length);
    if (number.find_first_of(".eE") == std::string_view::npos) {
      const bool negative = number.front() == '-';
      std::uint64_t value = 0;
      bool fits = true;
      for (const char c : number.substr(negative ? 1 : 0)) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        fits = fits && value <= (UINT64_MAX - digit) / 10;
        if (fits) value = value * 10 + digit;
      }
      if (fits && !negative) return tree_.Uint64(value);
      if (fits && value <= std::uint64_t{1} << 63) return tree_.Int64(static_cast<std::int64_t>(0 - value));
    }
    const double value = std::strtod(text, nullptr);
    if (std::isinf(value)) {
      tooBig_ = true;
      return false;
    }
    return tree_.Double(value);
  }

  /// A number too large for a double stopped the parse.
  bool tooBig() const { return tooBig_; }

 private:
  JsonTree& tree_;
  bool tooBig_ = false;
};

// Parses text already known to be shallow enough.
template <unsigned Flags>
std::optional<std::string> parseShallow(JsonTree& tree, std::string_view text, bool unusualNumbers) {
  if (!unusualNumbers) {
    tree.Parse<Flags>(text.data(), text.size());
    if (!tree.HasParseError()) return std::nullopt;
    return std::string(rapidjson::GetParseError_En(tree.GetParseError())) + " (at " +
           place(text, tree.GetErrorOffset()) + ")";
  }
  rapidjson::ParseResult result;
  bool tooBig = false;
  const auto generate = [&](JsonTree& handler) {
    ExactNumbers numbers(handler);
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::Reader reader;
    result = reader.Parse<Flags | rapidjson::kParseNumbersAsStringsFlag>(input, numbers);
    tooBig = numbers.tooBig();
    return !result.IsError();
  };
  tree.Populate(generate);
  if (!result.IsError()) return std::nullopt;
  const char* problem =
      tooBig ? rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig) : rapidjson::GetParseError_En(result.Code());
  return std::string(problem) + " (at " + place(text, result.Offset()) + ")";
}

std::optional<std::string> parseScanned(JsonTree& tree, std::string_view text, const Scan& found) {
  return found.ascii ? parseShallow<kAsciiParseFlags>(tree, text, found.unusualNumber)
                     : parseShallow<kParseFlags>(tree, text, found.unusualNumber);
}

// What makes scanned text unreadable before any parse, if anything.
std::optional<std::string> scanProblem(std::string_view text, const Scan& found) {
  if (found.tooDeep) {
    return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels (at " + place(text, *found.tooDeep) + ")";
  }
  if (found.loneSurrogate) {
    return std::string(text.substr(*found.loneSurrogate, 6)) +
           " is a lone surrogate, half of a character whose other half is missing (at " +
           place(text, *found.loneSurrogate) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseJsonProblem(JsonTree& tree, std::string_view text) {
  const Scan found = scan(text);
  if (auto problem = scanProblem(text, found)) return problem;
  return parseScanned(tree, text, found);
}

void parseJson(JsonTree& tree, std::string_view text, std::string_view what) {
  const Scan found = scan(text);
  if (found.tooDeep) {
    throw EngineError(errc::kBadJson,
                      std::string(what) + " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (auto problem = scanProblem(text, found)) {
    throw EngineError(errc::kBadJson, std::string(what) + " is not valid JSON: " + *problem);
  }
  if (auto problem = parseScanned(tree, text, found)) {
    throw EngineError(errc::kBadJson, std::string(what) + " is not valid JSON: " + *problem);
  }
}

std::optional<JsonFault> unreadableJson(std::string_view text) {
  const Scan found = scan<false>(text);
  if (found.tooDeep) return JsonFault::TooDeep;
  if (found.loneSurrogate || (!found.ascii && !isUtf8(text))) return JsonFault::NotUtf8;
  return std::nullopt;
}

std::string writeJson(const Json& value, int indent) {
  if (indent < 0) {
    std::string text;
    TextOut out(text);
    appendCompact(out, value);
    out.finish();
    return text;
  }
  rapidjson::StringBuffer buffer;
  JsWriter<rapidjson::PrettyWriter<rapidjson::StringBuffer>> writer(buffer);
  writer.SetIndent(' ', static_cast<unsigned>(indent));
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

void appendJson(const Json& value, std::string& text) {
  // Written apart first: the writer's room grows with the text it writes into, which for a
  // short value after a long text would cost the length of the text.
  text += writeJson(value);
}

std::vector<std::size_t> writeJsonEntries(const Json& list, std::string& text) {
  std::vector<std::size_t> ends;
  ends.reserve(list.Size());
  TextOut out(text);
  for (const Json& entry : list.GetArray()) {
    appendCompact(out, entry);
    ends.push_back(out.size());
  }
  out.finish();
  return ends;
}

Json jsNumber(double value) {
  Json out;
  if (!std::isfinite(value)) return out;
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    out.SetInt64(static_cast<std::int64_t>(value));
  } else {
    out.SetDouble(value);
  }
  return out;
}

Json jsonString(std::string_view text, JsonAllocator& allocator) {
  // An empty view may carry no pointer at all, which RapidJSON refuses.
  if (text.empty()) return Json(rapidjson::kStringType);
  return Json(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.IsObject()) return nullptr;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (it->name.GetStringLength() == key.size() && std::memcmp(it->name.GetString(), key.data(), key.size()) == 0) {
      return &it->value;
    }
  }
  return nullptr;
}

Json* member(Json& object, std::string_view key) {
  return const_cast<Json*>(member(static_cast<const Json&>(object), key));
}

std::string_view stringOr(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* value = member(object, key);
  return value != nullptr && value->IsString() ? view(*value) : fallback;
}

std::optional<double> numberAt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->IsNumber()) return std::nullopt;
  return value->GetDouble();
}

bool flagAt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->IsTrue();
}

void setMember(Json& object, std::string_view key, Json&& value, JsonAllocator& allocator) {
  if (Json* existing = member(object, key)) {
    *existing = value;  // RapidJSON assignment moves
    return;
  }
  object.AddMember(jsonString(key, allocator), value, allocator);
}

bool eraseMember(Json& object, std::string_view key) {
  if (!object.IsObject()) return false;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (view(it->name) == key) {
      object.EraseMember(it);
      return true;
    }
  }
  return false;
}

std::string_view describeType(const Json& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a boolean";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "a list";
    case rapidjson::kStringType: return "a string";
    case rapidjson::kNumberType: return "a number";
  }
  return "an unsupported value";
}

MemberIndex::MemberIndex(Json& object) : object_(object) {
  at_.reserve(object.MemberCount());
  for (rapidjson::SizeType i = 0; i < object.MemberCount(); ++i) {
    at_.emplace(view((object.MemberBegin() + i)->name), i);  // the first of repeated names
  }
}

Json* MemberIndex::find(std::string_view key) {
  const auto it = at_.find(std::string(key));
  return it == at_.end() ? nullptr : &(object_.MemberBegin() + it->second)->value;
}

void MemberIndex::set(std::string_view key, Json&& value, JsonAllocator& allocator) {
  if (Json* existing = find(key)) {
    *existing = value;  // RapidJSON assignment moves
    return;
  }
  at_.emplace(key, object_.MemberCount());
  object_.AddMember(jsonString(key, allocator), value, allocator);
}

namespace {

// Objects of up to this many members are compared by scanning, as RapidJSON does; larger
// ones through a hash of the names, so that equality stays linear in their size.
constexpr rapidjson::SizeType kScannedMembers = 16;

}  // namespace

bool sameJson(const Json& a, const Json& b) {
  if (a.IsObject() && b.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    if (a.MemberCount() <= kScannedMembers) {
      for (auto it = a.MemberBegin(); it != a.MemberEnd(); ++it) {
        const Json* other = member(b, view(it->name));
        if (other == nullptr || !sameJson(it->value, *other)) return false;
      }
      return true;
    }
    std::unordered_map<std::string_view, const Json*> named;
    named.reserve(b.MemberCount());
    for (auto it = b.MemberBegin(); it != b.MemberEnd(); ++it) named.emplace(view(it->name), &it->value);
    for (auto it = a.MemberBegin(); it != a.MemberEnd(); ++it) {
      const auto other = named.find(view(it->name));
      if (other == named.end() || !sameJson(it->value, *other->second)) return false;
    }
    return true;
  }
  if (a.IsArray() && b.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;  // numbers compare by value, 50 == 50.0
}

}  // namespace pelorant
