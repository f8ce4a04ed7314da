/*
 * Cuts a JSON answer into a flat run of pieces and, for a caller that holds the last revision,
 * writes just what differs. piecesOf() makes the cut, answer() compares it with the remembered
 * one, and wholeText() joins the pieces again when they cannot be compared. The remembered pieces
 * and the revision number change together on each call to answer(), so calls on one object depend
 * on their order.
 */
#include "rpc/answer_changes.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelorant {

namespace {

std::string quoted(std::string_view text) { return writeJson(Json(rapidjson::StringRef(text.data(), text.size()))); }

// Entry i of a list piece.
std::string_view entry(const std::string& text, const std::vector<std::size_t>& ends, std::size_t i) {
  // Entries are stored without commas, so each starts where the one before ends: with text "12345"
  // and ends {2, 5}, entry 1 starts at 2 and is "345".
  const std::size_t start = i == 0 ? 0 : ends[i - 1];
  return std::string_view(text).substr(start, ends[i] - start);
}

// How many bytes two texts have in common from the front, and from the back; compared a
// block at a time.
std::size_t commonFront(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 256;
  const std::size_t length = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + kBlock <= length && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

std::size_t commonBack(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 256;
  const std::size_t length = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + kBlock <= length &&
         std::memcmp(a.data() + a.size() - at - kBlock, b.data() + b.size() - at - kBlock, kBlock) == 0) {
    at += kBlock;
  }
  while (at < length && a[a.size() - 1 - at] == b[b.size() - 1 - at]) ++at;
  return at;
}

}  // namespace

std::vector<AnswerChanges::Piece> AnswerChanges::piecesOf(const Json& answer) {
  std::vector<Piece> pieces;
  const auto add = [&](std::string path, std::size_t section, const Json& value) {
    Piece& piece = pieces.emplace_back();
    piece.path = std::move(path);
    piece.section = section;
    piece.list = value.IsArray();
    if (piece.list) {
      piece.ends = writeJsonEntries(value, piece.text);
    } else {
      piece.text = writeJson(value);
    }
  };
  for (auto it = answer.MemberBegin(); it != answer.MemberEnd(); ++it) {
    const std::string name(view(it->name));
    // As a section, an empty object would yield no pieces and vanish from wholeText(); as a piece
    // it keeps its text {}.
    if (!it->value.IsObject() || it->value.ObjectEmpty()) {
      add(name, 0, it->value);
      continue;
    }
    for (auto m = it->value.MemberBegin(); m != it->value.MemberEnd(); ++m) {
      add(name + "." + std::string(view(m->name)), name.size(), m->value);
    }
  }
  return pieces;
}

std::string AnswerChanges::wholeText(const std::vector<Piece>& pieces) {
  std::string out = "{";
  std::string_view section;  // the name of the section open, if any
  for (const Piece& piece : pieces) {
    const std::string_view path = piece.path;
    const std::string_view into = path.substr(0, piece.section);
    // A change of section closes the open one before the comma. Pieces a, s.x, s.y, b give
    // {"a":1,"s":{"x":2,"y":3},"b":4}: s.x opens the section, s.y adds a comma, b closes it.
    if (into != section || into.empty()) {
      if (!section.empty()) out += '}';
      if (out.size() > 1) out += ',';
      if (!into.empty()) out += quoted(into) + ":{";
    } else {
      out += ',';
    }
    section = into;
    out += quoted(into.empty() ? path : path.substr(into.size() + 1));
    out += ':';
    if (!piece.list) {
      out += piece.text;
      continue;
    }
    out += '[';
    for (std::size_t i = 0; i < piece.ends.size(); ++i) {
      if (i > 0) out += ',';
      out += entry(piece.text, piece.ends, i);
    }
    out += ']';
  }
  if (!section.empty()) out += '}';
  return out + "}";
}

std::string AnswerChanges::answer(const Json& answer, std::optional<std::uint64_t> since) {
  // The parameter hides the method's name, hence the explicit this.
  return this->answer(piecesOf(answer), since);
}

std::string AnswerChanges::answer(std::vector<Piece> pieces, std::optional<std::uint64_t> since) {
  const bool sameShape = pieces.size() == pieces_.size() &&
                         std::equal(pieces.begin(), pieces.end(), pieces_.begin(), [](const Piece& a, const Piece& b) {
                           return a.path == b.path && a.list == b.list;
                         });
  // Revision 0 means nothing is remembered yet, so a caller passing 0 gets the whole answer. This
  // must be decided before revision_ is raised below.
  const bool changesOnly = since && *since == revision_ && revision_ != 0 && sameShape;
  std::string out = R"({"revision":)" + std::to_string(++revision_);
  if (!changesOnly) {
    out += R"(,"answer":)" + wholeText(pieces) + "}";
    pieces_ = std::move(pieces);
    return out;
  }

  std::string values, lists;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const Piece& now = pieces[p];
    const Piece& before = pieces_[p];
    if (!now.list) {
      if (now.text == before.text) continue;
      values += (values.empty() ? "" : ",") + quoted(now.path) + ":" + now.text;
      continue;
    }
    const std::size_t count = now.ends.size(), was = before.ends.size();
    // An entry is kept when it ends (or, from the back, starts) at the same place in both
    // texts, within the bytes they have in common from that side.
    const std::size_t front = commonFront(now.text, before.text), back = commonBack(now.text, before.text);
    // Going from [1,2,3] to [1,9,3], the texts "123" and "193" share one byte on each side, so
    // head and tail are both 1 and the splice is [1,1,[9]]. Comparing the ends as well tells
    // [1,23] from [12,3], whose texts are equal.
    std::size_t head = 0, tail = 0;
    while (head < count && head < was && now.ends[head] == before.ends[head] && now.ends[head] <= front) ++head;
    const auto fromBack = [](const Piece& piece, std::size_t i) {
      return piece.text.size() - (i == 0 ? 0 : piece.ends[i - 1]);
    };
    while (tail < count - head && tail < was - head && fromBack(now, count - 1 - tail) == fromBack(before, was - 1 - tail) &&
           fromBack(now, count - 1 - tail) <= back) {
      ++tail;
    }
    // Both counts matter: cutting [1,2,2] to [1,2] gives head 2, equal to the new count, yet must
    // still be sent as [2,0,[]].
    if (head == count && count == was) continue;  // unchanged
    std::string entries;
    for (std::size_t i = head; i < count - tail; ++i) {
      if (i > head) entries += ',';
      entries += entry(now.text, now.ends, i);
    }
    lists += (lists.empty() ? "" : ",") + quoted(now.path) + ":[" + std::to_string(head) + "," + std::to_string(tail) +
             ",[" + entries + "]]";
  }
  out += R"(,"since":)" + std::to_string(*since) + R"(,"values":{)" + values + R"(},"lists":{)" + lists + "}}";
  pieces_ = std::move(pieces);
  return out;
}

}  // namespace pelorant
