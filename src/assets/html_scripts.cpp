/*
 * Walks a page from left to right and collects the body of each script element whose start tag has
 * no src attribute. For a candidate it finds the end of the start tag, then the closing tag, and
 * lets the attribute scan decide whether the body counts. The results are views into the caller's
 * page, so that text must outlive them. Nothing is trimmed or decoded, since a hash has to cover
 * the exact bytes.
 */
#include "assets/html_scripts.hpp"

#include <cctype>

namespace pelorant::host::assets {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (equalsIgnoringCase(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Does the attribute list of a start tag (the text between "<script" and ">") name `src`?
bool hasSrc(std::string_view attributes) {
  // Each round takes one attribute, the name and then its value if it has one, so text inside a
  // quoted value is not read as a name: title="src" does not count, nor does data-src, while a
  // bare src does.
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (isSpace(attributes[i]) || attributes[i] == '/')) ++i;
    const std::size_t nameStart = i;
    while (i < attributes.size() && !isSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
    const std::string_view name = attributes.substr(nameStart, i - nameStart);
    while (i < attributes.size() && isSpace(attributes[i])) ++i;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && isSpace(attributes[i])) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        const char quote = attributes[i++];
        while (i < attributes.size() && attributes[i] != quote) ++i;
        // Steps over the closing quote. If that quote is missing, i ends one past the size and the
        // bounds checks stop the loop.
        ++i;
      } else {
        while (i < attributes.size() && !isSpace(attributes[i])) ++i;
      }
    }
    if (equalsIgnoringCase(name, "src")) return true;
    if (name.empty() && i == nameStart) ++i;
  }
  return false;
}

// The end of a start tag: the first ">" outside quoted attribute values.
std::size_t tagEnd(std::string_view html, std::size_t from) {
  // Holds the quote that opened the current value, or 0 outside one, so the first > in a="x>y"> is
  // passed over.
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inlineScripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = findIgnoringCase(html, "<script", at);
    if (open == std::string_view::npos) break;
    const std::size_t afterName = open + 7;
    // "<scripts>" or "<script-x>" is another element.
    if (afterName < html.size() && !isSpace(html[afterName]) && html[afterName] != '>' && html[afterName] != '/') {
      at = afterName;
      continue;
    }
    const std::size_t end = tagEnd(html, afterName);
    // An unfinished start tag ends the scan, and the scripts found so far are still returned.
    if (end == std::string_view::npos) break;
    const std::size_t close = findIgnoringCase(html, "</script", end + 1);
    if (close == std::string_view::npos) break;
    if (!hasSrc(html.substr(afterName, end - afterName))) scripts.push_back(html.substr(end + 1, close - end - 1));
    // 8 is the length of "</script"; the next search passes over whatever is left of the closing
    // tag.
    at = close + 8;
  }
  return scripts;
}

}  // namespace pelorant::host::assets
