/*
 * Reads typed arguments out of a call's JSON object and provides the text helpers for the way back
 * to the page. The readers share one lookup, and each turns a missing or mistyped value into the
 * same form of error, which carries the call's name. The optional readers treat an explicit null
 * like an absent argument. The helpers at the end do not use the class: they write JSON text and
 * repair bytes that are not valid UTF-8.
 */
#include "bridge/call.hpp"

#include <cmath>

namespace pelorant::host::bridge {

// Swapping takes over the argument tree without copying it and leaves the caller with the empty
// one.
Call::Call(std::string name, JsonTree&& args) : name_(std::move(name)) { args_.Swap(args); }

HostError Call::badArgument(std::string_view key, std::string_view expected) const {
  return HostError(name_ + ": the argument \"" + std::string(key) + "\" must be " + std::string(expected));
}

const Json* Call::value(std::string_view key) const { return member(args_, key); }

// Only absence is refused here; an explicit null counts as given.
const Json& Call::requiredValue(std::string_view key) const {
  const Json* found = value(key);
  if (found == nullptr) throw badArgument(key, "given");
  return *found;
}

std::string Call::string(std::string_view key) const {
  const Json* found = value(key);
  if (found == nullptr || !found->IsString()) throw badArgument(key, "a string");
  return std::string(view(*found));
}

std::optional<std::string> Call::optionalString(std::string_view key) const {
  const Json* found = value(key);
  if (found == nullptr || found->IsNull()) return std::nullopt;
  if (!found->IsString()) throw badArgument(key, "a string");
  return std::string(view(*found));
}

// Accepts a whole number written as a fraction too, so 5.0 gives 5 while 5.5 is refused. Doubles
// must stay below 2^53 in magnitude, since from there on they cannot represent every integer;
// values that parsed as 64-bit integers are exact and skip that limit.
std::int64_t Call::integer(std::string_view key) const {
  const Json* found = value(key);
  if (found != nullptr && found->IsInt64()) return found->GetInt64();
  if (found != nullptr && found->IsNumber()) {
    const double number = found->GetDouble();
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
      return static_cast<std::int64_t>(number);
    }
  }
  throw badArgument(key, "a whole number");
}

bool Call::flag(std::string_view key, bool fallback) const {
  const Json* found = value(key);
  if (found == nullptr || found->IsNull()) return fallback;
  if (!found->IsBool()) throw badArgument(key, "true or false");
  return found->GetBool();
}

// The required flag refuses an absent or null argument, but an empty list still passes. One item
// that is not a string refuses the whole list.
std::vector<std::string> Call::strings(std::string_view key, bool required) const {
  const Json* found = value(key);
  std::vector<std::string> out;
  if (found == nullptr || found->IsNull()) {
    if (required) throw badArgument(key, "a list of strings");
    return out;
  }
  if (!found->IsArray()) throw badArgument(key, "a list of strings");
  for (const auto& item : found->GetArray()) {
    if (!item.IsString()) throw badArgument(key, "a list of strings");
    out.emplace_back(view(item));
  }
  return out;
}

std::string jsonText(std::string_view text) {
  // The tree is here to lend its allocator, so it has to live as long as the value.
  JsonTree tree;
  Json value = jsonString(text, tree.GetAllocator());
  return writeJson(value);
}

std::string jsonText(const Json& value) { return writeJson(value); }

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A length still 0 after the tests below marks a byte that cannot start a sequence, such as a
    // stray continuation byte.
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4, min = 0x10000;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    // The shift leaves the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    // For C3 A9 the lead gives 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    std::uint32_t code = valid ? (c & (0x7f >> length)) : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3f);
    }
    // Refuses overlong forms, codes past the Unicode range and surrogates. C0 AF, for example,
    // decodes to 0x2F, which is below the two-byte minimum of 0x80.
    if (valid && (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))) valid = false;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Only one byte is consumed, so decoding resumes at the next: E2 82 41 becomes two
      // replacement characters and then "A". The output can therefore grow longer than the input.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

}  // namespace pelorant::host::bridge
