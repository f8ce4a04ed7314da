#pragma once
// A large answer asked for again and again, most of it unchanged between two asks (the
// analysis after a one-node edit), given as what changed since the caller's copy.
//
// The answer is a JSON object whose object members are sections of pieces and whose other
// members are pieces themselves. A piece is named by its path: "section.key", or "key" for
// one outside the sections. A list piece changes by a splice of its entries; any other
// piece is given whole when its text differs.

#include "support/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorant {

class AnswerChanges {
 public:
  /// One piece of an answer in its JSON text.
  struct Piece {
    std::string path;
    std::size_t section = 0;  // the length of its section's name in `path`, 0 outside the sections
    bool list = false;
    std::string text;               // the value's text, or a list's entries one after another
    std::vector<std::size_t> ends;  // where each entry of a list ends in `text`
  };

  /// The pieces of an answer, in its order. An object member with no members of its own is
  /// a piece, not a section.
  static std::vector<Piece> piecesOf(const Json& answer);
  /// The text of the answer made of `pieces`: writeJson() of the answer they came from.
  static std::string wholeText(const std::vector<Piece>& pieces);

  /// The text of {"revision": r, "answer": answer} when `since` is not the revision last
  /// answered (or the answer's shape changed), else of
  ///   {"revision": r, "since": since,
  ///    "values": {path: value, ...},              pieces whose text changed
  ///    "lists": {path: [head, tail, [entry, ...]], ...}}
  /// where a list is its first `head` entries as before, the entries given, then its last
  /// `tail` entries as before. Either way `answer` is remembered as revision r.
  std::string answer(const Json& answer, std::optional<std::uint64_t> since);
  /// The same for the answer made of `pieces`.
  std::string answer(std::vector<Piece> pieces, std::optional<std::uint64_t> since);

  /// The revision of the last answer (0 before any).
  std::uint64_t revision() const { return revision_; }

 private:
  std::uint64_t revision_ = 0;
  std::vector<Piece> pieces_;  // of the last answer, in its order
};

}  // namespace pelorant
