#pragma once
// Text as the diagram's users see it: labels compared the way the editor compares them,
// without case and without surrounding blanks.

#include <string>
#include <string_view>

namespace pelorant {

/// `text` without leading and trailing white space, the characters JavaScript's
/// String.prototype.trim removes (ASCII blanks and line ends, no-break and other Unicode
/// spaces, line and paragraph separators, the byte-order mark). `text` is UTF-8.
std::string_view trimBlanks(std::string_view text);

/// `text` in lower case: the one-to-one mappings of the Latin, Greek, Cyrillic and
/// Armenian capitals (and the full-width Latin ones) that toLowerCase applies; İ becomes
/// "i" followed by a combining dot, as there. Other characters are kept as they are.
std::string lowerCase(std::string_view text);

/// Appends the UTF-8 bytes of code point `c`.
void appendUtf8(std::string& out, char32_t c);

/// A label as compared with others: trimmed, then lower-cased.
std::string foldLabel(std::string_view label);

/// The length in bytes of the well-formed UTF-8 character that starts at `text[i]`, or 0
/// when none does there (a stray or missing continuation byte, an overlong form, a
/// surrogate, a code point above U+10FFFF).
std::size_t utf8Length(std::string_view text, std::size_t i);

/// Whether all of `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

/// Text from outside as a message quotes it: at most `most` bytes, cut at a character
/// boundary and ended with "…" when cut; bytes that are not UTF-8 become U+FFFD.
std::string clipText(std::string_view text, std::size_t most = 80);

/// clipText in double quotes.
std::string quoteText(std::string_view text);

}  // namespace pelorant
