/*
 * Works on UTF-8 held in byte strings: trimming, lower-casing, encoding, checking and clipping.
 * Trimming and lower-casing step through the text by code point and rely on it being well formed,
 * whereas the length check and the clipping accept arbitrary bytes and test them as they go.
 * Folding a label trims it first and lower-cases what is left; quoting clips first and then adds
 * the quotes. No state is kept between calls.
 */
#include "support/text.hpp"

#include <algorithm>
#include <cstdint>

namespace pelorant {

namespace {

// The code point starting at text[i] (valid UTF-8, as every JSON text the engine reads is
// checked to be); `i` moves past it.
char32_t decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80 || i + 1 >= text.size()) {
    ++i;
    return lead;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A character cut off by the end of the text is decoded from the bytes that are there, so the
  // loop below does not read past the view.
  if (i + length > text.size()) length = text.size() - i;
  // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, 0x7F >> 3 is
  // 0x0F and leaves 2; adding six bits from each of the next bytes gives 0x20AC.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

}  // namespace

// Picks the shortest form by range, one to four bytes. Surrogates and values above U+10FFFF are
// not tested here, so a caller taking code points from input must rule them out first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

bool isBlank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool between(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }
bool even(char32_t c) { return c % 2 == 0; }

// Letters that have case, in the scripts lowerCase knows: what decides a final sigma.
bool isCased(char32_t c) {
  return between(c, 'a', 'z') || between(c, 'A', 'Z') || (between(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) ||
         between(c, 0x370, 0x3FF) || between(c, 0x400, 0x52F) || between(c, 0x531, 0x587) ||
         between(c, 0x1E00, 0x1EFF);
}

char32_t lower(char32_t c) {
  if (c < 0x80) return between(c, 'A', 'Z') ? c + 32 : c;
  if (between(c, 0xC0, 0xDE) && c != 0xD7) return c + 32;
  if (c < 0x100) return c;
  if (c <= 0x17F) {
    if (c == 0x178) return 0xFF;
    // Capital and small letters alternate in these blocks with the capital on the even code point:
    // 0x100 becomes 0x101, and 0x101 stays.
    if (between(c, 0x100, 0x12F) || between(c, 0x132, 0x137) || between(c, 0x14A, 0x177)) return even(c) ? c + 1 : c;
    // Here the capital sits on the odd code point instead: 0x139 becomes 0x13A.
    if (between(c, 0x139, 0x148) || between(c, 0x179, 0x17E)) return even(c) ? c : c + 1;
    return c;
  }
  if (c <= 0x24F) {
    // The digraphs DŽ, LJ, NJ, DZ: capital and title case both lower to the small form.
    if (c == 0x1C4 || c == 0x1C7 || c == 0x1CA || c == 0x1F1) return c + 2;
    if (c == 0x1C5 || c == 0x1C8 || c == 0x1CB || c == 0x1F2) return c + 1;
    if (between(c, 0x1CD, 0x1DC)) return even(c) ? c : c + 1;
    if (between(c, 0x1DE, 0x1EF) || between(c, 0x1F8, 0x21F) || between(c, 0x222, 0x233)) {
      return even(c) ? c + 1 : c;
    }
    return c;
  }
  if (between(c, 0x370, 0x3FF)) {
    if (c == 0x386) return 0x3AC;
    if (between(c, 0x388, 0x38A)) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (between(c, 0x38E, 0x38F)) return c + 63;
    if (between(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
    return c;
  }
  if (between(c, 0x400, 0x52F)) {
    if (c <= 0x40F) return c + 80;
    if (c <= 0x42F) return c + 32;
    if (between(c, 0x460, 0x481) || between(c, 0x48A, 0x4BF) || between(c, 0x4D0, 0x52F)) {
      return even(c) ? c + 1 : c;
    }
    // This capital lies apart from its small letter, which is why the alternating pairs after it
    // start on an odd code point.
    if (c == 0x4C0) return 0x4CF;
    if (between(c, 0x4C1, 0x4CE)) return even(c) ? c : c + 1;
    return c;
  }
  if (between(c, 0x531, 0x556)) return c + 48;
  if (between(c, 0x1E00, 0x1EFF)) {
    if (c == 0x1E9E) return 0xDF;
    if (between(c, 0x1E00, 0x1E95) || c >= 0x1EA0) return even(c) ? c + 1 : c;
    return c;
  }
  if (between(c, 0xFF21, 0xFF3A)) return c + 32;
  return c;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isBlank(decode(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back from the last byte over continuation bytes (10xxxxxx) to the lead byte, so that a
    // whole character is decoded and tested.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    if (!isBlank(decode(text, next))) break;
    end = start;
  }
  // The result points into the caller's buffer and lives no longer than it; text of blanks alone
  // gives an empty view.
  return text.substr(begin, end - begin);
}

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (isAscii(text)) {
    for (const char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode(text, i);
    if (c == 0x130) {  // İ: a dotted i, as two code points
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {  // Σ: final form at the end of a word
      // The look-ahead moves a copy of the index, so the next character is still read by the loop.
      std::size_t after = i;
      const bool followed = after < text.size() && isCased(decode(text, after));
      // A sigma is final when a cased letter precedes it and none follows: the last letter of
      // "ΟΔΟΣ" becomes 0x3C2, while a sigma standing alone becomes 0x3C3.
      appendUtf8(out, isCased(previous) && !followed ? 0x3C2 : 0x3C3);
    } else {
      appendUtf8(out, lower(c));
    }
    previous = c;
  }
  return out;
}

std::string foldLabel(std::string_view label) { return lowerCase(trimBlanks(label)); }

std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
  const unsigned lead = byte(i);
  if (i >= text.size()) return 0;
  if (lead < 0x80) return 1;
  // The lead byte gives the length and the range allowed for the second byte (no overlong
  // forms, no surrogates, nothing above U+10FFFF).
  std::size_t length = 0;
  // Narrowing the second byte is enough to refuse the bad forms: E0 80 would be overlong, ED A0 a
  // surrogate and F4 90 above U+10FFFF.
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string clipText(std::string_view text, std::size_t most) {
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6", kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(std::min(text.size(), most) + kEllipsis.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Length(text, i);
    const std::string_view character = length == 0 ? kReplacement : text.substr(i, length);
    // The limit covers the text alone; the three bytes of the ellipsis come on top of it, as the
    // reserve above allows for.
    if (out.size() + character.size() > most) {
      out += kEllipsis;
      break;
    }
    out += character;
    // A bad byte is replaced singly, so reading resumes at the very next byte.
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string quoteText(std::string_view text) { return "\"" + clipText(text) + "\""; }

}  // namespace pelorant
