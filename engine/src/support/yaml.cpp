/*
 * Reads one YAML document into a RapidJSON tree by recursive descent over a single string. The
 * text is first normalized and checked, then a reader moves one cursor through it: block nodes are
 * told apart by indentation and a look-ahead for "key:", flow collections by their brackets, and
 * scalars are turned into JSON values by tag or by the core schema. Parsing methods start with the
 * cursor on their first character and leave it after what they consumed. Every problem is thrown
 * with its line and column, which abandons the whole read.
 */
#include "support/yaml.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The null character stands for the end of the text, which works because prepare() refuses a real
// one.
bool isBreakOrEnd(char c) { return c == '\n' || c == '\0'; }
bool isBlankOrEnd(char c) { return isBlank(c) || isBreakOrEnd(c); }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

std::string place(std::string_view text, std::size_t offset) {
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

[[noreturn]] void failAt(std::string_view text, const std::string& problem, std::size_t offset) {
  throw EngineError(errc::kBadYaml, problem + place(text, offset));
}

std::string hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

// The text with every line ending as "\n" and without a leading byte-order mark, checked to
// be UTF-8 without control characters other than tabs and line ends.
std::string prepare(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = byte(i);
    if (lead == '\r') {
      out += '\n';
      // A carriage return and the line feed after it make one line end, and a lone carriage return
      // makes one too, so the reader has only "\n" to look for.
      i += byte(i + 1) == '\n' ? 2 : 1;
      continue;
    }
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t' && lead != '\n') || lead == 0x7F) {
        // The position is taken in the text built so far, whose line ends are already normalized;
        // its size is where the refused character would have gone.
        failAt(out, "The text contains the control character U+" + hex(lead, 4), out.size());
      }
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(text, i);
    if (length == 0) failAt(out, "The text is not valid UTF-8", out.size());
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool allOf(std::string_view text, bool (*accept)(char)) {
  // Empty text is refused, so "all digits" implies at least one digit.
  return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Adds up in a double, so a long run of digits loses precision instead of overflowing an integer.
// For "1F" in base 16 the value goes 1, then 1 * 16 + 15 = 31. Setting bit 0x20 folds A-F onto
// a-f.
double digitsValue(std::string_view digits, int base) {
  double value = 0;
  for (const char c : digits) {
    const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + d;
  }
  return value;
}

// A number of the core schema: decimal, 0o octal, 0x hexadecimal, floats, .inf and .nan.
std::optional<double> coreNumber(std::string_view s) {
  // These two forms take no sign: "-0x1F" passes both tests by, fails the decimal scan at the "x"
  // and so remains a string.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && allOf(s.substr(2), isOctal)) return digitsValue(s.substr(2), 8);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && allOf(s.substr(2), isHex)) return digitsValue(s.substr(2), 16);
  std::string_view unsigned_ = s;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) unsigned_.remove_prefix(1);
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") return negative ? -HUGE_VAL : HUGE_VAL;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::nan("");
  // [0-9]+(\.[0-9]*)? | \.[0-9]+, then an optional exponent.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < unsigned_.size() && isDigit(unsigned_[i])) ++i;
    return i - from;
  };
  const std::size_t whole = digits();
  std::size_t fraction = 0;
  if (i < unsigned_.size() && unsigned_[i] == '.') {
    ++i;
    fraction = digits();
  }
  // "1." and ".5" are numbers, but a lone "." or a bare sign has no digit on either side and is
  // not.
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (i < unsigned_.size() && (unsigned_[i] == 'e' || unsigned_[i] == 'E')) {
    ++i;
    if (i < unsigned_.size() && (unsigned_[i] == '-' || unsigned_[i] == '+')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // The whole text must match, so "12px" and "1.2.3" stay strings. Only text that passed this scan
  // reaches strtod, which would otherwise accept a numeric prefix.
  if (i != unsigned_.size()) return std::nullopt;
  return std::strtod(std::string(s).c_str(), nullptr);
}

bool isNullWord(std::string_view s) { return s == "~" || s == "null" || s == "Null" || s == "NULL"; }
std::optional<bool> boolWord(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// The text of a value used as a mapping key, as a JavaScript object would name it.
std::optional<std::string> keyText(const Json& key) {
  // Keys are compared and stored by this text, so differently written keys can coincide: 1, 1.0
  // and 0x1 all become "1", and a null key becomes the empty string. Arrays and objects have no
  // such text and give nothing.
  if (key.IsString()) return std::string(view(key));
  if (key.IsNull()) return std::string();
  if (key.IsBool()) return std::string(key.IsTrue() ? "true" : "false");
  if (key.IsNumber()) return writeJson(key);
  return std::nullopt;
}

// What a line break inside a folded value becomes: a space, or the line ends of the blank
// lines that follow it.
std::string folded(int blankLines) {
  return blankLines == 0 ? std::string(" ") : std::string(static_cast<std::size_t>(blankLines), '\n');
}

// Text with its quoting and folding already undone. The flag marks an unquoted value, the only
// kind the core schema may turn into null, a boolean or a number when no tag decides.
struct Scalar {
  std::string text;
  bool plain = false;
};

// The anchor is kept without its "&", the tag with its leading "!", which is the form resolve()
// compares with.
struct Properties {
  std::string anchor;
  std::string tag;
  bool any() const { return !anchor.empty() || !tag.empty(); }
};

// Where the next content starts (see Reader::nextContent).
struct Content {
  int indent;     // spaces before it on its line; -1 at the end or at a document marker
  bool tab;       // a tab is part of the white space before it
  bool sameLine;  // it follows other content on the line where the move started
};

// Holds the text, the cursor and the anchors for one document. The methods call each other along
// the nesting of the input, so the depth count also bounds the recursion. After an error the
// reader is in mid-parse and cannot be used again.
class Reader {
 public:
  // The star is searched for in the member, not in the moved-from parameter. A star inside
  // ordinary text also sets the flag, which only costs some copies of anchored values.
  Reader(std::string text, JsonAllocator& allocator)
      : s_(std::move(text)), a_(allocator), hasAliases_(s_.find('*') != std::string::npos) {}

  Json document() {
    bool directives = false;
    for (;;) {
      const Content c = nextContent();
      // A directive counts only at the start of a line; an indented "%" is left to the value
      // parser, which refuses it as the start of a plain value.
      if (c.indent == 0 && peek() == '%') {
        directive();
        directives = true;
        continue;
      }
      break;
    }
    if (atMarker("---")) {
      pos_ += 3;
    } else if (directives) {
      fail("A directive must be followed by the document start marker \"---\"");
    }
    // The parent indentation of -1 makes content at column 0 count as deeper than its parent.
    Json value = blockNode(-1, Context::Document);
    nextContent();
    if (atMarker("...")) {
      pos_ += 3;
      nextContent();
    }
    if (pos_ < s_.size()) {
      if (atMarker("---") || (peek() == '%' && column(pos_) == 0) || atMarker("...")) {
        fail("The file holds more than one YAML document; only one is allowed");
      }
      fail("Unexpected text after the document's top-level value (check the indentation)");
    }
    return value;
  }

 private:
  enum class Context { Document, SequenceEntry, MappingValue };

  // Height and size are measured once, when the anchor is registered, so an alias can be refused
  // before anything is copied for it.
  struct Anchor {
    Json value;
    int height = 0;
    std::size_t bytes = 0;
  };

  // Reading past the end gives a null character instead of failing, so look-ahead needs no bounds
  // checks of its own.
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char peek(std::size_t ahead = 0) const { return at(pos_ + ahead); }
  [[noreturn]] void fail(const std::string& problem, std::size_t where) const { failAt(s_, problem, where); }
  [[noreturn]] void fail(const std::string& problem) const { failAt(s_, problem, pos_); }

  std::size_t lineStart(std::size_t p) const {
    while (p > 0 && s_[p - 1] != '\n') --p;
    return p;
  }
  int column(std::size_t p) const { return static_cast<int>(p - lineStart(p)); }
  bool markerAt(std::size_t p, std::string_view marker) const {
    // A marker is three characters at the start of a line, followed by white space or the end:
    // "---x" and an indented "---" are ordinary text.
    return p < s_.size() && lineStart(p) == p && s_.compare(p, 3, marker) == 0 && isBlankOrEnd(at(p + 3));
  }
  bool atMarker(std::string_view marker) const { return markerAt(pos_, marker); }
  bool atDocumentMarker(std::size_t p) const { return markerAt(p, "---") || markerAt(p, "..."); }

  void enter() {
    // Uses the limit for JSON text, so nesting accepted here is also accepted when the tree is
    // written and read again. Each enter() is paired with leave() on success; after a throw the
    // count no longer matters.
    if (++depth_ > kMaxJsonDepth) fail("Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  void leave() { --depth_; }

  // Moves past blanks, comments and line ends to the first character of the next content.
  Content nextContent() {
    bool crossed = false;
    for (;;) {
      while (isBlank(peek())) ++pos_;
      // A "#" opens a comment only at the start of the text or after white space, so "a#b" remains
      // one value.
      if (peek() == '#' && (pos_ == 0 || isBlank(at(pos_ - 1)) || at(pos_ - 1) == '\n')) {
        while (!isBreakOrEnd(peek())) ++pos_;
      }
      if (peek() != '\n') break;
      ++pos_;
      crossed = true;
    }
    if (pos_ >= s_.size()) return {-1, false, false};
    const std::size_t start = lineStart(pos_);
    // Only leading spaces count as indentation. A tab among the white space before the content is
    // reported apart, for noTabs() to refuse where indentation matters.
    int spaces = 0;
    while (at(start + static_cast<std::size_t>(spaces)) == ' ') ++spaces;
    bool tab = false, onlyBlanks = true;
    for (std::size_t p = start; p < pos_; ++p) {
      tab = tab || s_[p] == '\t';
      onlyBlanks = onlyBlanks && isBlank(s_[p]);
    }
    // Content follows other content only if no line was crossed and something other than blanks
    // precedes it. The second test lets a caller ask again at the same place: a block method may
    // stop at the next entry, and its parent then gets the same indentation from a fresh call.
    if (!crossed && !onlyBlanks) return {spaces, tab, true};
    // The cursor stays on the marker while the answer looks like the end, so the open block
    // collections close and document() finds the marker.
    if (atDocumentMarker(pos_)) return {-1, false, false};
    return {spaces, tab, false};
  }

  void noTabs(const Content& c) const {
    if (c.tab) fail("Tabs cannot be used for indentation");
  }

  bool atLineEnd() const {
    return isBreakOrEnd(peek()) || (peek() == '#' && (pos_ == 0 || isBlank(at(pos_ - 1)) || at(pos_ - 1) == '\n'));
  }

  void directive() {
    const std::size_t start = pos_;
    while (!isBreakOrEnd(peek())) ++pos_;
    const std::string_view line(s_.data() + start, pos_ - start);
    // Only %YAML is examined; other directives are skipped to the end of their line. For "%YAML
    // 1.2" the part after the sixth character is "1.2", and any 1.x is accepted.
    if (line.starts_with("%YAML") && line.size() > 5 && isBlank(line[5])) {
      if (sawYamlDirective_) fail("Only one %YAML directive is allowed", start);
      sawYamlDirective_ = true;
      std::string_view version = line.substr(6);
      while (!version.empty() && isBlank(version.front())) version.remove_prefix(1);
      if (!version.starts_with("1.")) fail("Unsupported YAML version (this reader reads YAML 1.x)", start);
    }
  }

  // Anchors and tags before a node; each is followed by white space or the line's end.
  Properties properties(bool flow) {
    // Anchor and tag may come in either order, each at most once. In flow context a bracket, brace
    // or comma may follow directly, so "[!!str, a]" is read; in block context white space or the
    // line end must follow.
    Properties props;
    for (;;) {
      const char c = peek();
      if (c != '&' && c != '!') break;
      const std::size_t start = pos_;
      if (c == '&') {
        if (!props.anchor.empty()) fail("A node can have only one anchor");
        ++pos_;
        while (!isBlankOrEnd(peek()) && !isFlowIndicator(peek())) ++pos_;
        if (pos_ == start + 1) fail("An anchor needs a name", start);
        props.anchor.assign(s_, start + 1, pos_ - start - 1);
      } else {
        if (!props.tag.empty()) fail("A node can have only one tag");
        // A verbatim tag runs to its ">", so commas and brackets inside it do not end it.
        if (peek(1) == '<') {
          while (!isBreakOrEnd(peek()) && peek() != '>') ++pos_;
          if (peek() != '>') fail("Unterminated verbatim tag", start);
          ++pos_;
        } else {
          while (!isBlankOrEnd(peek()) && !isFlowIndicator(peek())) ++pos_;
        }
        props.tag.assign(s_, start, pos_ - start);
      }
      if (!isBlankOrEnd(peek()) && !(flow && isFlowIndicator(peek()))) {
        fail("Expected white space after the anchor or tag");
      }
      while (isBlank(peek())) ++pos_;
    }
    return props;
  }

  // Registers an anchor's value for later aliases (only when the text has any).
  Json anchored(Json value, const Properties& props) {
    // Without a star in the text nothing can refer to the anchor, and the copy is spared.
    if (props.anchor.empty() || !hasAliases_) return value;
    Anchor anchor;
    anchor.height = measure(value, anchor.bytes);
    // The stored copy counts towards the same limit as the copies made for aliases, and is charged
    // before it is made.
    charge(anchor.bytes);
    anchor.value.CopyFrom(value, a_);
    // Registered only once the node is complete, so an alias within the node cannot refer to the
    // node itself. A later anchor of the same name replaces the earlier one for the aliases after
    // it.
    anchors_[props.anchor] = std::move(anchor);
    return value;
  }

  // The nesting height of a value (0 for a scalar) and the bytes a copy of it takes.
  static int measure(const Json& value, std::size_t& bytes) {
    // An estimate with a flat 16 bytes per value and per member name, plus the characters. The
    // object {"ab": "xyz"} counts 16 + (16 + 2) + (16 + 3) = 53 bytes and has height 1.
    bytes += 16;
    if (value.IsString()) bytes += value.GetStringLength();
    int height = 0;
    if (value.IsArray()) {
      for (const auto& item : value.GetArray()) height = std::max(height, measure(item, bytes));
      return height + 1;
    }
    if (value.IsObject()) {
      for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        bytes += 16 + it->name.GetStringLength();
        height = std::max(height, measure(it->value, bytes));
      }
      return height + 1;
    }
    return 0;
  }

  void charge(std::size_t bytes) {
    // The total runs over the whole document. An anchored list of aliases to another such list
    // multiplies its size at every level, so a short text could otherwise fill the memory.
    aliasBytes_ += bytes;
    if (aliasBytes_ > kMaxYamlAliasBytes) {
      fail("Aliases repeat too much data (more than " + std::to_string(kMaxYamlAliasBytes >> 20) + " MiB)");
    }
  }

  Json alias() {
    const std::size_t start = pos_;
    ++pos_;
    while (!isBlankOrEnd(peek()) && !isFlowIndicator(peek())) ++pos_;
    if (pos_ == start + 1) fail("An alias needs a name", start);
    const std::string name(s_, start + 1, pos_ - start - 1);
    const auto found = anchors_.find(name);
    if (found == anchors_.end()) fail("Unknown alias *" + name, start);
    // The copy brings its own nesting, which enter() does not see: at depth 250 a value of height
    // 7 would reach 257 and is refused.
    if (depth_ + found->second.height > kMaxJsonDepth) {
      fail("Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", start);
    }
    charge(found->second.bytes);
    Json copy;
    // Each alias gets a deep copy, because adding a RapidJSON value to an array or object moves it
    // out of its source; the stored value must stay intact for the next alias.
    copy.CopyFrom(found->second.value, a_);
    return copy;
  }

  // Applies the core schema (or the tag) to a scalar.
  Json resolve(const Scalar& scalar, const std::string& tag, std::size_t where) {
    const std::string_view text = scalar.text;
    // Tags are applied before the quoting is looked at, so !!int turns the quoted "12" into a
    // number, while "!" and the string tags keep 12 as text. A tag not handled here is ignored and
    // the value resolves as if untagged.
    const bool isStr = tag == "!" || tag == "!!str" || tag == "!<tag:yaml.org,2002:str>";
    if (isStr) return jsonString(text, a_);
    if (tag == "!!int" || tag == "!!float") {
      const auto number = coreNumber(text);
      if (!number) fail("\"" + scalar.text + "\" is not a number (tag " + tag + ")", where);
      return jsNumber(*number);
    }
    if (tag == "!!bool") {
      const auto flag = boolWord(text);
      if (!flag) fail("\"" + scalar.text + "\" is not a boolean (tag !!bool)", where);
      return Json(*flag);
    }
    if (tag == "!!null") {
      if (!text.empty() && !isNullWord(text)) fail("\"" + scalar.text + "\" is not null (tag !!null)", where);
      return Json();
    }
    // Quoted and block scalars stay strings, so "true" in quotes is text. Plain ones are tried as
    // null, boolean and number in turn, and what fits none is a string.
    if (!scalar.plain) return jsonString(text, a_);
    if (isNullWord(text)) return Json();
    if (const auto flag = boolWord(text)) return Json(*flag);
    if (const auto number = coreNumber(text)) return jsNumber(*number);
    return jsonString(text, a_);
  }

  Json emptyNode(const Properties& props) {
    // A string tag with nothing after it gives the empty string, where the same place without a
    // tag gives null.
    if (props.tag == "!" || props.tag == "!!str") return Json(rapidjson::kStringType);
    return Json();
  }

  // ---- block context -------------------------------------------------------------------

  // A node after "- ", "key:" or the document start, with `n` the indentation of its parent.
  Json blockNode(int n, Context context) {
    while (isBlank(peek())) ++pos_;
    const std::size_t propsAt = pos_;
    Properties props = properties(false);
    if (atLineEnd()) {
      const Content c = nextContent();
      // The entries of a sequence under a key may stand at the key's own indentation ("key:" and
      // then "- a" in the same column), the one case where content no deeper than its parent
      // belongs to it.
      const bool compactSequence =
          context == Context::MappingValue && c.indent == n && peek() == '-' && isBlankOrEnd(peek(1));
      // Nothing deeper follows, so the node is empty. The cursor already stands on the next
      // content, which belongs to an enclosing collection.
      if (c.indent < 0 || (c.indent <= n && !compactSequence)) return anchored(emptyNode(props), props);
      noTabs(c);
      return anchored(blockContent(c.indent, n, context, false, props.tag), props);
    }
    if (props.any() && implicitKeyAt(pos_)) {
      // "&a key: value": the properties belong to the first key, not to the mapping.
      pos_ = propsAt;
      // The tag argument is empty because mappingKey() reads the properties again, from the start
      // of the key.
      return blockContent(column(pos_), n, context, true, {});
    }
    // The column of the content becomes the collection's indentation: in "- a: 1" the mapping
    // starts at column 2, and its next key must stand two spaces in.
    return anchored(blockContent(column(pos_), n, context, true, props.tag), props);
  }

  // The order of the tests matters. A "- " comes before the key test, since "- a: 1" also contains
  // a "key:"; the key test comes before quotes, brackets and aliases, since each of these can
  // begin a key.
  Json blockContent(int col, int n, Context context, bool sameLine, const std::string& tag) {
    const std::size_t start = pos_;
    const char c = peek();
    if (c == '-' && isBlankOrEnd(peek(1))) {
      if (sameLine && context == Context::MappingValue) {
        fail("A block sequence cannot start on the same line as its key");
      }
      return blockSequence(col);
    }
    if (c == '?' && isBlankOrEnd(peek(1))) fail("Explicit keys (\"? \") are not supported");
    // Takes the parent's indentation, not the column of the "|", because the text on the lines
    // below is measured against the parent.
    if (c == '|' || c == '>') return resolve(Scalar{blockScalar(n), false}, tag, start);
    if (implicitKeyAt(pos_)) {
      if (sameLine && context == Context::MappingValue) {
        fail("A mapping cannot start on the same line as its key (quote values that contain \": \")");
      }
      return blockMapping(col);
    }
    Json value;
    if (c == '[' || c == '{') {
      value = flowCollection();
    } else if (c == '*') {
      if (!tag.empty()) fail("An alias cannot have a tag");
      value = alias();
    } else if (c == '"' || c == '\'') {
      value = resolve(Scalar{c == '"' ? doubleQuoted() : singleQuoted(), false}, tag, start);
    } else {
      value = resolve(Scalar{plainBlock(n), true}, tag, start);
    }
    while (isBlank(peek())) ++pos_;
    // A one-line value must be alone on its line apart from a comment, so in "'a' b" the "b" is
    // reported here instead of being dropped.
    if (!atLineEnd()) {
      if (peek() == ':' && (c == '[' || c == '{')) fail("Collections cannot be used as mapping keys", start);
      fail("Unexpected text after a value");
    }
    return value;
  }

  Json blockSequence(int m) {
    enter();
    Json list(rapidjson::kArrayType);
    for (;;) {
      ++pos_;  // the "-"
      list.PushBack(blockNode(m, Context::SequenceEntry), a_);
      const Content c = nextContent();
      if (c.sameLine) fail("Unexpected text after a sequence entry");
      // Another "-" in the same column continues the list. Anything shallower ends it, and so does
      // other content in the same column, such as the next key of a mapping whose value this
      // sequence is; deeper content fits nowhere.
      if (c.indent != m || peek() != '-' || !isBlankOrEnd(peek(1))) {
        if (c.indent > m) fail("Bad indentation of a sequence entry");
        break;
      }
      noTabs(c);
    }
    leave();
    return list;
  }

  Json blockMapping(int m) {
    enter();
    Json map(rapidjson::kObjectType);
    std::unordered_set<std::string> keys;
    for (;;) {
      const std::size_t keyAt = pos_;
      const std::string name = mappingKey();
      // The set keeps the check quick in mappings with many keys. It holds the text from
      // keyText(), so 1 and "1" in one mapping are duplicates.
      if (!keys.insert(name).second) fail("Duplicate key \"" + name + "\"", keyAt);
      Json value = blockNode(m, Context::MappingValue);
      map.AddMember(jsonString(name, a_), value, a_);
      const Content c = nextContent();
      if (c.sameLine) fail("Unexpected text after a mapping value");
      // Shallower content, or the -1 given at the end and at a document marker, closes this
      // mapping and is left for the parent to look at.
      if (c.indent != m) {
        if (c.indent > m) fail("Bad indentation of a mapping entry");
        break;
      }
      noTabs(c);
      if (!implicitKeyAt(pos_)) fail("Expected a mapping entry (\"key: value\") at this indentation");
    }
    leave();
    return map;
  }

  // The key of a block mapping entry, up to and including its ":".
  std::string mappingKey() {
    const Properties props = properties(false);
    const std::size_t start = pos_;
    const char c = peek();
    Json key;
    if (c == '[' || c == '{') fail("Collections cannot be used as mapping keys");
    if (c == '*') {
      if (!props.tag.empty()) fail("An alias cannot have a tag");
      key = alias();
    } else if (c == '"' || c == '\'') {
      key = resolve(Scalar{c == '"' ? doubleQuoted() : singleQuoted(), false}, props.tag, start);
    } else {
      while (!isBreakOrEnd(peek()) && !(peek() == ':' && isBlankOrEnd(peek(1)))) ++pos_;
      // Blanks between the key and its colon are not part of the name: "a  : 1" has the key "a".
      std::size_t end = pos_;
      while (end > start && isBlank(s_[end - 1])) --end;
      if (end == start) fail("A mapping key is missing before \":\"");
      checkPlainStart(start, false);
      // Plain keys go through the core schema too, so "0x10: a" is stored under "16" and "~: a"
      // under the empty name.
      key = resolve(Scalar{s_.substr(start, end - start), true}, props.tag, start);
    }
    key = anchored(std::move(key), props);
    while (isBlank(peek())) ++pos_;
    if (peek() != ':') fail("Expected \":\" after a mapping key");
    ++pos_;
    auto text = keyText(key);
    // Brackets were refused at the start, so this catches an alias whose anchor holds an array or
    // object.
    if (!text) fail("Collections cannot be used as mapping keys", start);
    return *text;
  }

  // Does a "key:" (an implicit key on this one line, after any properties) start at p.
  bool implicitKeyAt(std::size_t p) const {
    // Pure look-ahead: the cursor does not move, and reading stops at the line end, so a key that
    // spans lines is not recognized. Properties are skipped first, because they may precede a key.
    while (at(p) == '&' || at(p) == '!') {
      while (!isBlankOrEnd(at(p))) ++p;
      while (isBlank(at(p))) ++p;
    }
    const char c = at(p);
    if (c == '"' || c == '\'') {
      ++p;
      for (;; ++p) {
        if (isBreakOrEnd(at(p))) return false;
        if (c == '"' && at(p) == '\\') {
          ++p;
          if (isBreakOrEnd(at(p))) return false;
        } else if (at(p) == c) {
          // Two single quotes in a row are an escaped quote, not the end of the key.
          if (c == '\'' && at(p + 1) == '\'') {
            ++p;
            continue;
          }
          ++p;
          break;
        }
      }
    } else if (c == '[' || c == '{') {
      // Brackets are only counted to find where the collection ends, ignoring those in quotes. A
      // collection followed by a colon is reported as a key here, so that the mapping code refuses
      // it with a fitting message.
      int open = 0;
      char quote = 0;
      for (;; ++p) {
        const char d = at(p);
        if (isBreakOrEnd(d)) return false;
        if (quote != 0) {
          if (quote == '"' && d == '\\') {
            ++p;
          } else if (d == quote) {
            quote = 0;
          }
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '[' || d == '{') {
          ++open;
        } else if ((d == ']' || d == '}') && --open == 0) {
          ++p;
          break;
        }
      }
    } else if (c == '*') {
      // A colon is allowed in an alias name, so "*a : 1" is a key but "*a: 1" is not: there the
      // name runs on to "a:".
      ++p;
      while (!isBlankOrEnd(at(p)) && !isFlowIndicator(at(p))) ++p;
    } else {
      if (c == '#' || isBreakOrEnd(c)) return false;
      for (; !isBreakOrEnd(at(p)); ++p) {
        // The colon needs white space or the line end after it: "a: b" has a key, "a:b" is one
        // plain value. A comment that starts first hides any colon behind it.
        if (at(p) == ':' && isBlankOrEnd(at(p + 1))) return true;
        if (isBlank(at(p)) && at(p + 1) == '#') return false;
      }
      return false;
    }
    while (isBlank(at(p))) ++p;
    return at(p) == ':' && isBlankOrEnd(at(p + 1));
  }

  // Plain values cannot start with an indicator, except "-", "?" and ":" before a
  // character that can be part of the value.
  void checkPlainStart(std::size_t p, bool flow) const {
    const char c = at(p);
    if (std::string_view("-?:").find(c) != std::string_view::npos) {
      const char next = at(p + 1);
      if (!isBlankOrEnd(next) && !(flow && isFlowIndicator(next))) return;
    }
    // Reached by "-", "?" and ":" only when nothing usable follows: "-1" has already returned
    // above, while the "-" in "[-]" is refused.
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) != std::string_view::npos) {
      fail(std::string("A plain value cannot start with \"") + c + "\" (quote the value)", p);
    }
  }

  // A plain value in block context: one line, then the more indented lines that follow.
  std::string plainBlock(int n) {
    checkPlainStart(pos_, false);
    std::string out;
    // The position after the last text character is remembered because the search for a further
    // line moves the cursor beyond it.
    std::size_t end = plainLine(out);
    for (;;) {
      while (isBlank(peek())) ++pos_;
      if (peek() != '\n') break;  // a comment or the end ends the value
      std::size_t p = pos_ + 1;
      int empties = 0;
      std::size_t spaces = 0;
      for (;;) {
        const std::size_t start = p;
        while (at(p) == ' ') ++p;
        spaces = p - start;
        while (isBlank(at(p))) ++p;
        if (at(p) != '\n') break;
        ++empties;
        ++p;
      }
      // The value goes on only with text indented by more spaces than the parent; tabs after the
      // spaces do not count. A comment line or a document marker also ends it.
      if (at(p) == '\0' || at(p) == '#' || static_cast<int>(spaces) <= n || atDocumentMarker(lineStart(p))) break;
      // A single break becomes a space. With one empty line between "a" and "b" the count is 1 and
      // the result is "a\nb".
      out += folded(empties);
      pos_ = p;
      end = plainLine(out);
    }
    // Steps back over the blanks and line ends that were only looked at, so the caller sees the
    // rest of the last text line and a comment on it.
    pos_ = end;
    return out;
  }

  // One line of a block plain value; answers where its text ends (blanks excluded).
  std::size_t plainLine(std::string& out) {
    std::size_t end = pos_;
    while (!isBreakOrEnd(peek())) {
      const char c = peek();
      // A later line that looks like "key: value" is most likely a wrongly indented entry; it is
      // refused rather than folded into the text.
      if (c == ':' && isBlankOrEnd(peek(1))) {
        fail("\": \" cannot be used inside a plain value that spans lines (quote the value)");
      }
      if (isBlank(c) && peek(1) == '#') break;
      out += c;
      ++pos_;
      if (!isBlank(c)) end = pos_;
    }
    // Each character read was appended as one byte, so the distance from the last text character
    // to the cursor is the number of trailing blanks to drop.
    out.resize(out.size() - (pos_ - end));
    return end;
  }

  std::string blockScalar(int n) {
    const char style = peek();
    ++pos_;
    int indicator = 0;
    char chomping = 0;
    // Two rounds take the indentation digit and the chomping sign in either order, "|2-" or "|-2".
    // A repeated digit or sign is not consumed and fails the header check below.
    for (int k = 0; k < 2; ++k) {
      if (peek() >= '1' && peek() <= '9' && indicator == 0) {
        indicator = peek() - '0';
        ++pos_;
      } else if ((peek() == '+' || peek() == '-') && chomping == 0) {
        chomping = peek();
        ++pos_;
      }
    }
    if (!isBlankOrEnd(peek())) fail("Invalid block scalar header");
    while (isBlank(peek())) ++pos_;
    if (peek() == '#') {
      while (!isBreakOrEnd(peek())) ++pos_;
    }
    if (peek() == '\n') ++pos_;

    // A digit counts from the parent: under a mapping at column 2, "|2" fixes the text at column
    // 4. Without one, -1 means the first line with text decides.
    int indent = indicator != 0 ? n + indicator : -1;
    const int least = n + 1;
    int emptyIndent = 0;
    std::string out;
    int emptyLines = 0;
    bool read = false, moreIndented = false;
    while (pos_ < s_.size()) {
      const std::size_t lineAt = pos_;
      int spaces = 0;
      // Takes no more spaces than the indentation, once it is known; further ones are part of the
      // text.
      while (peek() == ' ' && (indent < 0 || spaces < indent)) {
        ++pos_;
        ++spaces;
      }
      if (peek() == '\n') {
        if (indent < 0) emptyIndent = std::max(emptyIndent, spaces);
        ++emptyLines;
        ++pos_;
        continue;
      }
      if (peek() == '\0') break;
      if (indent < 0) {
        // The first text line is no deeper than the parent, so the scalar is empty and the line
        // belongs to what follows.
        if (spaces < least) {
          pos_ = lineAt;
          break;
        }
        // An empty line deeper than the first text line leaves the indentation ambiguous, so it is
        // refused.
        if (emptyIndent > spaces) {
          fail("A leading empty line of a block scalar has more spaces than its first line", lineAt);
        }
        indent = spaces;
      } else if (spaces < indent) {
        pos_ = lineAt;
        break;
      }
      if (spaces == 0 && atDocumentMarker(lineAt)) {
        pos_ = lineAt;
        break;
      }
      const std::size_t textAt = pos_;
      while (!isBreakOrEnd(peek())) ++pos_;
      const std::string_view text(s_.data() + textAt, pos_ - textAt);
      const auto breaks = [&](int count) { out.append(static_cast<std::size_t>(std::max(count, 0)), '\n'); };
      // Folding joins neighbouring lines with a space and turns n empty lines into n breaks: the
      // lines "a", "b", "" and "c" give "a b\nc". Lines starting with a blank after the
      // indentation keep the breaks on both sides of them. The text has at least one character
      // here, since empty lines were handled above.
      if (style == '>') {
        if (isBlank(text.front())) {
          moreIndented = true;
          breaks(read ? 1 + emptyLines : emptyLines);
        } else if (moreIndented) {
          moreIndented = false;
          breaks(emptyLines + 1);
        } else if (emptyLines == 0) {
          if (read) out += ' ';
        } else {
          breaks(emptyLines);
        }
      } else {
        // Literal style keeps every break: the one that ended the previous text line, if there was
        // one, plus one for each empty line.
        breaks(read ? 1 + emptyLines : emptyLines);
      }
      out += text;
      read = true;
      emptyLines = 0;
      if (peek() == '\n') ++pos_;
    }
    // With text "a" and two empty lines after it, "|+" gives "a\n\n\n", "|" gives "a\n" and "|-"
    // gives "a".
    if (chomping == '+') {
      out.append(static_cast<std::size_t>(read ? 1 + emptyLines : emptyLines), '\n');
    } else if (chomping == 0 && read) {
      out += '\n';
    }
    return out;
  }

  // ---- quoted scalars (both contexts) ----------------------------------------------------

  // After a line break inside quotes: skips the blank lines and the next line's leading
  // white space, and answers how many blank lines there were.
  int foldQuotedBreak(std::size_t openAt) {
    int empties = 0;
    for (;;) {
      // Must be tested at the start of each line, before blanks are skipped. A marker in column 0
      // ends the document even within quotes, so the quote counts as unterminated and is reported
      // where it opened.
      if (atDocumentMarker(pos_)) fail("Unterminated quoted value", openAt);
      while (isBlank(peek())) ++pos_;
      if (peek() != '\n') break;
      ++empties;
      ++pos_;
    }
    if (peek() == '\0') fail("Unterminated quoted value", openAt);
    return empties;
  }

  // A line break inside quotes: the line's trailing blanks go, and the break becomes a
  // space, or the line ends of the blank lines after it.
  void foldQuotedLine(std::string& out, std::size_t& keep, std::size_t openAt) {
    // Cutting back to the kept length removes only blanks typed literally at the line end; a blank
    // written as an escape lies within that length and stays.
    out.resize(keep);
    ++pos_;
    out += folded(foldQuotedBreak(openAt));
    keep = out.size();
  }

  std::string singleQuoted() {
    const std::size_t openAt = pos_;
    ++pos_;
    std::string out;
    std::size_t keep = 0;  // out[0, keep) stays when the line ends
    for (;;) {
      const char c = peek();
      if (c == '\0') fail("Unterminated quoted value", openAt);
      if (c == '\'') {
        if (peek(1) != '\'') {
          ++pos_;
          break;
        }
        out += '\'';
        pos_ += 2;
        keep = out.size();
        continue;
      }
      if (c == '\n') {
        foldQuotedLine(out, keep, openAt);
        continue;
      }
      out += c;
      ++pos_;
      if (!isBlank(c)) keep = out.size();
    }
    // Tells the flow code that this value ended in a closing quote, after which a colon needs no
    // white space.
    lastJsonLike_ = true;
    return out;
  }

  // Consumes exactly the given number of digits. Eight of them, the longest form asked for, fill
  // 32 bits without overflow.
  unsigned hexDigits(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = peek();
      if (!isHex(c)) fail("Invalid escape sequence: expected " + std::to_string(count) + " hexadecimal digits");
      value = value * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++pos_;
    }
    return value;
  }

  void escape(std::string& out) {
    const std::size_t start = pos_;
    ++pos_;  // the backslash
    const char e = peek();
    ++pos_;
    switch (e) {
      // The one way for a null character to get into a value. It is an ordinary character of the
      // string here, not the end mark that peek() returns.
      case '0': out += '\0'; return;
      case 'a': out += '\a'; return;
      case 'b': out += '\b'; return;
      case 't':
      case '\t': out += '\t'; return;
      case 'n': out += '\n'; return;
      case 'v': out += '\v'; return;
      case 'f': out += '\f'; return;
      case 'r': out += '\r'; return;
      case 'e': out += '\x1B'; return;
      case ' ': out += ' '; return;
      case '"': out += '"'; return;
      case '/': out += '/'; return;
      case '\\': out += '\\'; return;
      case 'N': appendUtf8(out, 0x85); return;
      case '_': appendUtf8(out, 0xA0); return;
      case 'L': appendUtf8(out, 0x2028); return;
      case 'P': appendUtf8(out, 0x2029); return;
      // The two digits name a code point, not a raw byte: \xE9 is stored as the two bytes C3 A9,
      // which keeps the result UTF-8.
      case 'x': appendUtf8(out, hexDigits(2)); return;
      case 'u':
      case 'U': {
        char32_t c = hexDigits(e == 'u' ? 4 : 8);
        if (c >= 0xD800 && c <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
          pos_ += 2;
          const char32_t low = hexDigits(4);
          if (low < 0xDC00 || low > 0xDFFF) fail("Invalid Unicode escape (unpaired surrogate)", start);
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        // A surrogate still alone here has no valid UTF-8 form, so it is refused before it is
        // encoded.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) fail("Invalid Unicode escape", start);
        appendUtf8(out, c);
        return;
      }
      default:
        if (isBreakOrEnd(e)) fail("Unterminated quoted value", start);
        fail(std::string("Invalid escape sequence \\") + e, start);
    }
  }

  std::string doubleQuoted() {
    const std::size_t openAt = pos_;
    ++pos_;
    std::string out;
    std::size_t keep = 0;
    for (;;) {
      const char c = peek();
      if (c == '\0') fail("Unterminated quoted value", openAt);
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\\' && peek(1) == '\n') {
        // An escaped line break: the break goes, blank lines after it stay.
        pos_ += 2;
        out.append(static_cast<std::size_t>(foldQuotedBreak(openAt)), '\n');
        // Nothing was cut before the break, so blanks typed ahead of the backslash stay in the
        // text, and the new kept length covers them.
        keep = out.size();
        continue;
      }
      // The escaped line break has to be tested before this, because escape() treats a line end
      // after the backslash as an unterminated value.
      if (c == '\\') {
        escape(out);
        keep = out.size();
        continue;
      }
      if (c == '\n') {
        foldQuotedLine(out, keep, openAt);
        continue;
      }
      out += c;
      ++pos_;
      if (!isBlank(c)) keep = out.size();
    }
    lastJsonLike_ = true;
    return out;
  }

  // ---- flow context --------------------------------------------------------------------

  // Moves past white space, line ends and comments inside a flow collection.
  void skipFlowSpace(std::size_t openAt) {
    for (;;) {
      while (isBlank(peek())) ++pos_;
      if (peek() == '#' && (isBlank(at(pos_ - 1)) || at(pos_ - 1) == '\n')) {
        while (!isBreakOrEnd(peek())) ++pos_;
      }
      if (peek() != '\n') return;
      ++pos_;
      // Flow collections ignore indentation, so a marker at the start of a line is the only sign
      // that the bracket was never closed before the document ended.
      if (atDocumentMarker(pos_)) fail("Unterminated flow collection", openAt);
    }
  }

  Json flowCollection() { return peek() == '[' ? flowSequence() : flowMapping(); }

  bool valueIndicator(bool afterJsonLike) const {
    // After a quoted key or a collection the colon may touch the value, as in {"a":1}. After a
    // plain one it may not: {a:1} holds the single key "a:1" with the value null.
    return peek() == ':' && (afterJsonLike || isBlankOrEnd(peek(1)) || isFlowIndicator(peek(1)));
  }

  Json flowSequence() {
    const std::size_t openAt = pos_;
    enter();
    ++pos_;
    Json list(rapidjson::kArrayType);
    for (;;) {
      skipFlowSpace(openAt);
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (peek() == '\0') fail("Unterminated flow sequence \"[\"", openAt);
      // An empty place as in "[a,,b]" is refused, but "[a,]" is accepted, because the loop finds
      // the closing bracket first.
      if (peek() == ',') fail("Unexpected \",\" in a flow sequence");
      if (peek() == '?' && (isBlankOrEnd(peek(1)) || isFlowIndicator(peek(1)))) {
        fail("Explicit keys (\"? \") are not supported");
      }
      const std::size_t itemAt = pos_;
      Json item = flowNode(openAt);
      // Taken before a value is read, since the flag describes the latest node and the next
      // flowNode() call overwrites it.
      const bool jsonLike = lastJsonLike_;
      skipFlowSpace(openAt);
      if (valueIndicator(jsonLike)) {
        // "[key: value]": a mapping of one entry
        ++pos_;
        // The one-entry mapping adds a level to the tree although it has no brackets, so it counts
        // towards the depth while its value is read.
        enter();
        skipFlowSpace(openAt);
        Json value;
        if (peek() != ',' && peek() != ']') value = flowNode(openAt);
        const auto name = keyText(item);
        if (!name) fail("Collections cannot be used as mapping keys", itemAt);
        Json pair(rapidjson::kObjectType);
        pair.AddMember(jsonString(*name, a_), value, a_);
        item = std::move(pair);
        leave();
        skipFlowSpace(openAt);
      }
      list.PushBack(item, a_);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (peek() == '\0') fail("Unterminated flow sequence \"[\"", openAt);
      fail("Expected \",\" or \"]\" in a flow sequence");
    }
    leave();
    lastJsonLike_ = true;
    return list;
  }

  Json flowMapping() {
    const std::size_t openAt = pos_;
    enter();
    ++pos_;
    Json map(rapidjson::kObjectType);
    std::unordered_set<std::string> keys;
    for (;;) {
      skipFlowSpace(openAt);
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (peek() == '\0') fail("Unterminated flow mapping \"{\"", openAt);
      if (peek() == ',') fail("Unexpected \",\" in a flow mapping");
      if (peek() == '?' && (isBlankOrEnd(peek(1)) || isFlowIndicator(peek(1)))) {
        fail("Explicit keys (\"? \") are not supported");
      }
      // Caught before a node is read, as a colon with nothing before it would otherwise give a
      // misleading message about plain values.
      if (valueIndicator(false)) fail("A mapping key is missing before \":\"");
      const std::size_t keyAt = pos_;
      const Json key = flowNode(openAt);
      const bool jsonLike = lastJsonLike_;
      const auto name = keyText(key);
      if (!name) fail("Collections cannot be used as mapping keys", keyAt);
      if (!keys.insert(*name).second) fail("Duplicate key \"" + *name + "\"", keyAt);
      skipFlowSpace(openAt);
      // Stays null when there is no colon or nothing after it: "{a, b: }" gives null for both
      // keys.
      Json value;
      if (valueIndicator(jsonLike)) {
        ++pos_;
        skipFlowSpace(openAt);
        if (peek() != ',' && peek() != '}') value = flowNode(openAt);
        skipFlowSpace(openAt);
      }
      map.AddMember(jsonString(*name, a_), value, a_);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (peek() == '\0') fail("Unterminated flow mapping \"{\"", openAt);
      fail("Expected \",\" or \"}\" in a flow mapping");
    }
    leave();
    lastJsonLike_ = true;
    return map;
  }

  Json flowNode(std::size_t openAt) {
    // Cleared first, so that a plain scalar or an alias does not inherit the mark of an earlier
    // quoted value.
    lastJsonLike_ = false;
    const Properties props = properties(true);
    if (props.any()) skipFlowSpace(openAt);
    const std::size_t start = pos_;
    const char c = peek();
    Json value;
    if (c == '[' || c == '{') {
      value = flowCollection();
    } else if (c == '*') {
      if (props.any()) fail("An alias cannot have an anchor or tag");
      return alias();
    } else if (c == '"' || c == '\'') {
      value = resolve(Scalar{c == '"' ? doubleQuoted() : singleQuoted(), false}, props.tag, start);
    } else if (c == ',' || c == ']' || c == '}' || c == '\0') {
      // An anchor or tag with nothing after it still stands for an empty node, so "[&a , b]"
      // starts with null; without either, a value is required.
      if (!props.any()) fail("Expected a value");
      value = emptyNode(props);
    } else {
      value = resolve(Scalar{plainFlow(openAt), true}, props.tag, start);
    }
    const bool jsonLike = lastJsonLike_;
    value = anchored(std::move(value), props);
    lastJsonLike_ = jsonLike;
    return value;
  }

  std::string plainFlow(std::size_t openAt) {
    checkPlainStart(pos_, true);
    std::string out;
    std::size_t end = pos_;
    for (;;) {
      while (!isBreakOrEnd(peek())) {
        const char c = peek();
        // Commas and brackets end a plain value only inside flow collections; plainBlock() keeps
        // them as text.
        if (isFlowIndicator(c)) break;
        if (c == ':' && (isBlankOrEnd(peek(1)) || isFlowIndicator(peek(1)))) break;
        if (isBlank(c) && peek(1) == '#') break;
        out += c;
        ++pos_;
        if (!isBlank(c)) end = pos_;
      }
      out.resize(out.size() - (pos_ - end));
      while (isBlank(peek())) ++pos_;
      if (peek() != '\n') break;
      std::size_t p = pos_ + 1;
      int empties = 0;
      for (;;) {
        while (isBlank(at(p))) ++p;
        if (at(p) != '\n') break;
        ++empties;
        ++p;
      }
      const char next = at(p);
      // The value continues on the next line only if that line starts with text. At a comment, a
      // flow indicator, a value colon or the end, the cursor stays behind for the caller.
      if (next == '\0' || next == '#' || isFlowIndicator(next) ||
          (next == ':' && (isBlankOrEnd(at(p + 1)) || isFlowIndicator(at(p + 1))))) {
        break;
      }
      if (atDocumentMarker(lineStart(p))) fail("Unterminated flow collection", openAt);
      out += folded(empties);
      pos_ = p;
    }
    // Returns to just after the last text character, so the line ends that were looked at are
    // passed again by skipFlowSpace(), with its checks.
    pos_ = end;
    return out;
  }

  std::string s_;
  // The arena of the tree being filled. Strings, copies and collections are all allocated there,
  // so the result stays valid after the reader is gone.
  JsonAllocator& a_;
  bool hasAliases_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool sawYamlDirective_ = false;
  // Whether the latest flow node ended in a quote or closing bracket; valueIndicator() needs it to
  // judge a colon that touches what follows.
  bool lastJsonLike_ = false;
  std::size_t aliasBytes_ = 0;
  std::unordered_map<std::string, Anchor> anchors_;
};

}  // namespace

void parseYaml(JsonTree& tree, std::string_view text) {
  Reader reader(prepare(text), tree.GetAllocator());
  Json value = reader.document();
  // Moves the value into the tree's root through the base class, leaving the arena in place.
  // Errors are thrown before this line, so a failed read leaves the tree's previous value as it
  // was.
  static_cast<Json&>(tree) = value;
}

}  // namespace pelorant
