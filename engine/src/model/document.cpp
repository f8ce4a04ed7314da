/*
 * Turns JSON text into a diagram document with checked records, and writes it back. The
 * constructor first rejects a document whose top-level lists have the wrong type, then walks the
 * records of each list: a remedy is tried on a copy where one applies, the list's check function
 * throws on a bad shape, and the catch block stores that record's text in setAside_. The views
 * then read what is left in the tree and fall back to defaults. Writing puts the set-aside records
 * back by list and index, so both must keep the meaning they had on reading.
 */
#include "model/document.hpp"

#include "support/errors.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace pelorant {

namespace {

const Json& emptyList() {
  static const Json list(rapidjson::kArrayType);
  return list;
}

const Json& emptyObject() {
  static const Json object(rapidjson::kObjectType);
  return object;
}

Point pointOf(const Json* value) {
  if (value == nullptr) return {};
  return {numberAt(*value, "x").value_or(0), numberAt(*value, "y").value_or(0)};
}

// Paths grow from the outside in: at(at("screens[2]", "regions"), 0) gives
// "screens[2].regions[0]", and the error message starts with that.
std::string at(const std::string& where, std::string_view key) { return where + "." + std::string(key); }
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

void requireObject(const Json& value, const std::string& where) {
  if (!value.IsObject()) throwBadDocument(where, "must be an object, not " + std::string(describeType(value)));
}

void requireId(const Json& record, std::string_view key, const std::string& where) {
  const Json* id = member(record, key);
  if (id == nullptr) throwBadDocument(at(where, key), "is missing");
  if (!id->IsString() || id->GetStringLength() == 0) {
    throwBadDocument(at(where, key), "must be a non-empty string, not " + std::string(describeType(*id)));
  }
}

// Unlike requireId, this accepts an empty string, so an edge whose source is "" has a valid shape.
// Whether an end names a node is not decided here.
void requireString(const Json& record, std::string_view key, const std::string& where) {
  const Json* value = member(record, key);
  if (value == nullptr) throwBadDocument(at(where, key), "is missing");
  if (!value->IsString()) {
    throwBadDocument(at(where, key), "must be a string, not " + std::string(describeType(*value)));
  }
}

// An optional member that, when present, must hold numbers under `a` and `b`.
void optionalPair(const Json& record, std::string_view key, const char* a, const char* b, const std::string& where) {
  const Json* value = member(record, key);
  if (value == nullptr) return;
  const std::string place = at(where, key);
  // A JSON null does not count as absent here, unlike in optionalObject. On reading, a node's null
  // position has been replaced by its remedy before this check, but a region with a null size
  // fails.
  if (!value->IsObject()) throwBadDocument(place, std::string("must be an object with ") + a + " and " + b);
  for (const char* part : {a, b}) {
    const Json* number = member(*value, part);
    if (number == nullptr) throwBadDocument(place, std::string("must have both ") + a + " and " + b);
    if (!number->IsNumber()) {
      throwBadDocument(at(place, part), "must be a number, not " + std::string(describeType(*number)));
    }
  }
}

void optionalObject(const Json& record, std::string_view key, const std::string& where) {
  const Json* value = member(record, key);
  if (value != nullptr && !value->IsNull()) requireObject(*value, at(where, key));
}

void requireStringList(const Json& value, const std::string& where) {
  if (!value.IsArray()) throwBadDocument(where, "must be a list of strings");
  for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
    if (!value[i].IsString()) {
      throwBadDocument(at(where, i), "must be a string, not " + std::string(describeType(value[i])));
    }
  }
}

// The exception also leaves checkScreen, so on reading one bad region sets aside the whole screen,
// not the region alone.
void checkRegion(const Json& region, const std::string& where) {
  requireObject(region, where);
  requireId(region, "id", where);
  optionalPair(region, "position", "x", "y", where);
  optionalPair(region, "size", "width", "height", where);
  if (const Json* ids = member(region, "elementIds")) requireStringList(*ids, at(where, "elementIds"));
}

}  // namespace

void throwBadDocument(const std::string& where, std::string_view problem) {
  throw EngineError(errc::kBadDocument, where + " " + std::string(problem));
}

// The kind is checked only for being a string. One that parseKind does not know passes, so callers
// of NodeRef::kind() must handle an empty optional.
void checkNode(const Json& node, const std::string& where) {
  requireObject(node, where);
  requireId(node, "id", where);
  requireString(node, "type", where);
  optionalPair(node, "position", "x", "y", where);
  optionalObject(node, "data", where);
}

void checkEdge(const Json& edge, const std::string& where) {
  requireObject(edge, where);
  requireId(edge, "id", where);
  requireString(edge, "source", where);
  requireString(edge, "target", where);
  optionalObject(edge, "data", where);
}

void checkScreen(const Json& screen, const std::string& where) {
  requireObject(screen, where);
  requireId(screen, "id", where);
  const Json* regions = member(screen, "regions");
  // Regions that are null or not a list pass without an error, because ScreenRef::regions() reads
  // them as an empty list.
  if (regions != nullptr && regions->IsArray()) {
    for (rapidjson::SizeType i = 0; i < regions->Size(); ++i) {
      checkRegion((*regions)[i], at(at(where, "regions"), i));
    }
  }
}

void checkSubview(const Json& subview, const std::string& where) {
  requireObject(subview, where);
  requireId(subview, "id", where);
  const Json* positions = member(subview, "nodePositions");
  if (positions == nullptr) return;
  const std::string place = at(where, "nodePositions");
  if (!positions->IsArray()) throwBadDocument(place, "must be a list");
  for (rapidjson::SizeType i = 0; i < positions->Size(); ++i) {
    const Json& entry = (*positions)[i];
    requireObject(entry, at(place, i));
    requireString(entry, "nodeId", at(place, i));
    for (const char* part : {"x", "y"}) {
      const Json* number = member(entry, part);
      // Either coordinate may be missing, but a null counts as present and is refused because it
      // is not a number.
      if (number != nullptr && !number->IsNumber()) {
        throwBadDocument(at(at(place, i), part), "must be a number, not " + std::string(describeType(*number)));
      }
    }
  }
}

namespace {

bool absent(const Json* value) { return value == nullptr || value->IsNull(); }

// What reading does to a damaged record before checking it: mends it in place when it has
// a remedy. `needed` says whether it has one; a record without one is checked as it is.
struct Remedy {
  // Asked first for each record. The apply function runs just when this returns true, which is why
  // kNoRemedy can leave it null.
  bool (*needed)(const Json& record);
  void (*apply)(Json& record, JsonAllocator& a, std::unordered_set<std::string>& ids);
  /// The remedy makes ids: it needs those already taken.
  bool makesIds = false;
};

// A node without a kind reads as a data point (as outside changes do); one without a
// position stands at (0, 0).
bool nodeNeedsRemedy(const Json& node) {
  // A value that is not an object has no remedy and goes to checkNode, which refuses it. A type
  // such as 5 is not absent either, so that node is set aside and not turned into a data point.
  return node.IsObject() && (absent(member(node, "type")) || absent(member(node, "position")));
}

void mendNode(Json& node, JsonAllocator& a, std::unordered_set<std::string>&) {
  if (absent(member(node, "type"))) setMember(node, "type", Json("datapoint"), a);
  if (absent(member(node, "position"))) {
    Json origin(rapidjson::kObjectType);
    origin.AddMember("x", 0, a).AddMember("y", 0, a);
    setMember(node, "position", std::move(origin), a);
  }
}

// An id of another type, such as 7, does not count as missing: the edge gets no new id, fails
// requireId and is set aside.
bool missingEdgeId(const Json& edge) {
  const Json* id = member(edge, "id");
  return absent(id) || (id->IsString() && id->GetStringLength() == 0);
}

// An edge without an id gets one made from its ends, "edge-<source>-<target>", with "-2",
// "-3"... after it when that is taken: the same document always gets the same ids.
bool edgeNeedsRemedy(const Json& edge) {
  if (!edge.IsObject() || !missingEdgeId(edge)) return false;
  const Json* source = member(edge, "source");
  const Json* target = member(edge, "target");
  return source != nullptr && source->IsString() && target != nullptr && target->IsString();
}

void mendEdge(Json& edge, JsonAllocator& a, std::unordered_set<std::string>& ids) {
  const std::string stem = "edge-" + std::string(stringOr(edge, "source", {})) + "-" +
                           std::string(stringOr(edge, "target", {}));
  std::string id = stem;
  // With "edge-a-b" and "edge-a-b-2" taken, n stops at 3 and the id is "edge-a-b-3". The bare stem
  // counts as the first, so numbers start at 2.
  for (int n = 2; ids.contains(id); ++n) id = stem + "-" + std::to_string(n);
  ids.insert(id);
  setMember(edge, "id", jsonString(id, a), a);
}

constexpr Remedy kNoRemedy{[](const Json&) { return false; }, nullptr, false};

}  // namespace

// The root must live inside the tree, because tree_ is what keeps its memory alive and supplies
// the allocator for mended values. The object check comes before the member lookups, which need an
// object.
Document::Document(std::shared_ptr<JsonTree> tree, Json& root) : tree_(std::move(tree)), root_(&root) {
  requireObject(root, "document");
  struct ListReading {
    const char* key;
    void (*check)(const Json&, const std::string&);
    Remedy remedy;
  };
  static constexpr std::array<ListReading, 4> kLists{{
      {"nodes", checkNode, {nodeNeedsRemedy, mendNode, false}},
      {"edges", checkEdge, {edgeNeedsRemedy, mendEdge, true}},
      {"screens", checkScreen, kNoRemedy},
      {"subviews", checkSubview, kNoRemedy},
  }};
  JsonAllocator& a = tree_->GetAllocator();
  // Every list is a list before any record is looked at: a document whose list is something
  // else cannot be read at all.
  for (const auto& reading : kLists) {
    const Json* list = member(root, reading.key);
    if (list != nullptr && !list->IsNull() && !list->IsArray()) {
      throwBadDocument(reading.key, "must be a list, not " + std::string(describeType(*list)));
    }
  }
  // Nothing is set aside here: one entry that is not a string makes the whole document unreadable.
  if (const Json* hidden = member(root, "hiddenNodeTypes"); hidden != nullptr && !hidden->IsNull()) {
    requireStringList(*hidden, "hiddenNodeTypes");
  }
  for (const auto& reading : kLists) {
    Json* list = member(root, reading.key);
    if (list == nullptr || !list->IsArray()) continue;
    // The ids already taken, so that a made id is unique: gathered when the first is made.
    std::unordered_set<std::string> ids;
    bool idsGathered = false;
    const auto gatherIds = [&] {
      if (idsGathered || !reading.remedy.makesIds) return;
      idsGathered = true;
      // Takes ids from the whole list, including edges further down, so an id made for an early
      // edge cannot collide with one a later edge already has.
      for (const auto& record : list->GetArray()) {
        if (const Json* id = member(record, "id"); id != nullptr && id->IsString()) ids.emplace(view(*id));
      }
    };
    // Records stay in their slots until the loop is over, so i is still the place as read, both
    // for this table and for the index stored in setAside_.
    std::vector<bool> keep(list->Size(), true);
    bool anySetAside = false;
    for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
      Json& record = (*list)[i];
      const std::string where = at(std::string(reading.key), i);
      try {
        if (reading.remedy.needed(record)) {
          gatherIds();
          // Mended on a copy: a record that still fails is set aside as it was read.
          Json mended(record, a);
          reading.remedy.apply(mended, a, ids);
          reading.check(mended, where);
          record = mended;  // moves
          // Counted after the check has passed, so a record that was mended but still refused is
          // in setAside_ and not in this number.
          ++repaired_;
        } else {
          reading.check(record, where);
        }
      } catch (const EngineError& e) {
        // The record still holds what was read, since the remedy worked on the copy and the
        // assignment above comes after the check.
        setAside_.push_back({reading.key, i, e.what(), writeJson(record)});
        keep[i] = false;
        anySetAside = true;
      }
    }
    if (!anySetAside) continue;
    Json kept(rapidjson::kArrayType);
    kept.Reserve(list->Size(), a);
    for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
      if (keep[i]) kept.PushBack((*list)[i], a);  // moves
    }
    *list = kept;  // moves
  }
}

// This stores only the text. Taking the record out of its list is left to the caller; if it stayed
// there, write() would put it out twice.
void Document::setAsideRecord(std::string_view list, std::size_t index, std::string reason, const Json& record) {
  setAside_.push_back({std::string(list), index, std::move(reason), writeJson(record)});
}

// Indexes are copied unchanged, so they fit as long as this document holds the list as the other
// one had it. The copies go at the end, whatever their list, and write() sorts them.
void Document::keepSetAside(const Document& other, std::string_view list) {
  for (const auto& record : other.setAside_) {
    if (record.list == list) setAside_.push_back(record);
  }
}

std::string Document::write(int indent) const {
  if (setAside_.empty()) return writeJson(*root_, indent);
  JsonTree out;
  JsonAllocator& a = out.GetAllocator();
  out.CopyFrom(*root_, a);
  std::vector<const SetAsideRecord*> order;
  for (const auto& record : setAside_) order.push_back(&record);
  // Back into each list by ascending place, so that an unchanged list is the list as read.
  std::stable_sort(order.begin(), order.end(), [](const SetAsideRecord* l, const SetAsideRecord* r) {
    // An index counts the set-aside records before it. If [A, X, Y, B] was read and [A, B] kept,
    // inserting X at 1 and then Y at 2 restores the list, while Y first would end in [A, X, B, Y].
    return l->list != r->list ? l->list < r->list : l->index < r->index;
  });
  for (const SetAsideRecord* record : order) {
    Json* list = member(out, record->list);
    if (list == nullptr || !list->IsArray()) {
      setMember(out, record->list, Json(rapidjson::kArrayType), a);
      list = member(out, record->list);
    }
    JsonTree parsed;
    parseJson(parsed, record->text, "a set-aside record");
    // The parsed tree has its own allocator and dies at the end of this turn, so the value is
    // copied into the memory of the output tree.
    list->PushBack(Json(parsed, a), a);
    // The index is cut to the last slot in case the list has become shorter: index 5 in a list of
    // 3 entries, the new one included, gives place 2.
    const auto place = static_cast<rapidjson::SizeType>(std::min<std::size_t>(record->index, list->Size() - 1));
    for (rapidjson::SizeType j = list->Size() - 1; j > place; --j) (*list)[j].Swap((*list)[j - 1]);
  }
  return writeJson(out, indent);
}

Document Document::parse(std::string_view text) {
  auto tree = std::make_shared<JsonTree>();
  parseJson(*tree, text, "the document");
  // Taken before the pointer is moved from. The move hands over ownership and leaves the JSON
  // object where it is, so the reference stays good.
  Json& root = *tree;
  return Document(std::move(tree), root);
}

const Json& Document::list(std::string_view key) const {
  const Json* value = member(*root_, key);
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

Point NodeRef::position() const { return pointOf(member(*json_, "position")); }

const Json& NodeRef::data() const {
  const Json* value = member(*json_, "data");
  return value != nullptr && value->IsObject() ? *value : emptyObject();
}

const Json* EdgeRef::data() const {
  const Json* value = member(*json_, "data");
  return value != nullptr && value->IsObject() ? value : nullptr;
}

std::string_view EdgeRef::dataString(std::string_view key, std::string_view fallback) const {
  const Json* d = data();
  return d != nullptr ? stringOr(*d, key, fallback) : fallback;
}

bool EdgeRef::dataFlag(std::string_view key) const {
  const Json* d = data();
  return d != nullptr && flagAt(*d, key);
}

std::optional<std::string_view> EdgeRef::handle(std::string_view key) const {
  const Json* value = member(*json_, key);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  // The view points into the tree and lasts no longer than the string there. An empty string is
  // returned as a handle, not as none.
  return view(*value);
}

std::optional<std::string_view> RegionRef::label() const {
  const Json* value = member(*json_, "label");
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

Point RegionRef::position() const { return pointOf(member(*json_, "position")); }

Size RegionRef::size() const {
  const Json* value = member(*json_, "size");
  if (value == nullptr) return {};
  return {numberAt(*value, "width").value_or(0), numberAt(*value, "height").value_or(0)};
}

const Json& RegionRef::elementIds() const {
  const Json* value = member(*json_, "elementIds");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

std::optional<std::string_view> RegionRef::componentNodeId() const {
  const Json* value = member(*json_, "componentNodeId");
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

const Json& ScreenRef::regions() const {
  const Json* value = member(*json_, "regions");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

std::size_t ScreenRef::elementCount() const {
  std::size_t count = 0;
  // Adds up list lengths, so a node listed in two regions counts twice.
  for (const auto region : Records<RegionRef>(regions())) count += region.elementIds().Size();
  return count;
}

const Json& SubviewRef::nodePositions() const {
  const Json* value = member(*json_, "nodePositions");
  return value != nullptr && value->IsArray() ? *value : emptyList();
}

}  // namespace pelorant
