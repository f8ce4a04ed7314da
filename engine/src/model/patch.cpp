/*
 * Builds, checks and applies changes to a document held as a JSON tree. The builder methods append
 * records to lists that are created on first use, so a tree without members means no change. A
 * patch from elsewhere goes through checkPatch before applyPatch, because the applying code reads
 * ids, indexes and lists without testing their types again. One table ties each collection to its
 * patch fields, its document field and its record check, and both checking and applying walk that
 * table.
 */
#include "model/patch.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pelorant {

namespace {

struct Lists {
  const char* remove;
  const char* restore;
  const char* upsert;
  const char* documentKey;
  void (*check)(const Json&, const std::string&);
};

// The rows must stay in the order of the Collection enumerators, because listsOf uses the
// enumerator's value as the index: Collection::Edges is 1 and picks the second row.
constexpr std::array<Lists, 4> kLists{{
    {"removeNodes", "restoreNodes", "upsertNodes", "nodes", checkNode},
    {"removeEdges", "restoreEdges", "upsertEdges", "edges", checkEdge},
    {"removeScreens", "restoreScreens", "upsertScreens", "screens", checkScreen},
    {"removeSubviews", "restoreSubviews", "upsertSubviews", "subviews", checkSubview},
}};

constexpr const char* kHidden = "hiddenNodeTypes";

const Lists& listsOf(Collection c) { return kLists[static_cast<std::size_t>(c)]; }

// Puts records back at the places they had, in ascending order of place, so
// that a list from which they were removed gets its earlier order back.
void restore(Json& records, const Json& restores, JsonAllocator& allocator) {
  // Pointers are sorted because the patch is const. The sort is stable, so entries with equal
  // indexes go in as the patch lists them.
  std::vector<const Json*> order;
  order.reserve(restores.Size());
  for (const auto& entry : restores.GetArray()) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const Json* a, const Json* b) { return (*a)["index"].GetUint64() < (*b)["index"].GetUint64(); });
  // One pass: the kept records and the restored ones merged into a new list.
  Json merged(rapidjson::kArrayType);
  merged.Reserve(records.Size() + restores.Size(), allocator);
  rapidjson::SizeType next = 0;
  for (const Json* entry : order) {
    // The index counts places in the finished list, so it is compared with the merged size. With
    // [A, D] kept, B at 1 and C at 2, A moves over, B and C follow at sizes 1 and 2, and D comes
    // last: [A, B, C, D]. An index beyond the end simply appends.
    const std::uint64_t index = (*entry)["index"].GetUint64();
    while (merged.Size() < index && next < records.Size()) merged.PushBack(records[next++], allocator);  // moves
    // A deep copy, since the patch stays unchanged and its memory belongs to another allocator.
    merged.PushBack(Json((*entry)["record"], allocator), allocator);
  }
  while (next < records.Size()) merged.PushBack(records[next++], allocator);
  records = merged;  // moves
}

void applyTo(Document& document, const Lists& lists, const Json& patch) {
  const Json* removed = member(patch, lists.remove);
  const Json* restores = member(patch, lists.restore);
  const Json* upserts = member(patch, lists.upsert);
  if (removed == nullptr && restores == nullptr && upserts == nullptr) return;
  Json& root = document.json();
  JsonAllocator& allocator = document.allocator();
  Json* records = member(root, lists.documentKey);
  if (records == nullptr || !records->IsArray()) {
    // Removing from a list that does not exist needs no work, so the document does not gain an
    // empty list for it.
    if (upserts == nullptr && restores == nullptr) return;
    setMember(root, lists.documentKey, Json(rapidjson::kArrayType), allocator);
    // Looked up again because the pointer was null or referred to the value before the change.
    records = member(root, lists.documentKey);
  }

  if (removed != nullptr && removed->Size() > 0) {
    std::unordered_set<std::string> gone;
    for (const auto& id : removed->GetArray()) gone.emplace(view(id));
    // Compacts in place, with `kept` as the next slot to write. Removing B from [A, B, C] moves C
    // to slot 1, leaves `kept` at 2 and pops the last slot. Every record with a removed id goes,
    // including duplicates.
    rapidjson::SizeType kept = 0;
    for (rapidjson::SizeType i = 0; i < records->Size(); ++i) {
      if (gone.contains(std::string(stringOr((*records)[i], "id", {})))) continue;
      if (kept != i) (*records)[kept] = (*records)[i];  // moves
      ++kept;
    }
    while (records->Size() > kept) records->PopBack();
  }

  if (restores != nullptr && restores->Size() > 0) restore(*records, *restores, allocator);

  if (upserts == nullptr || upserts->Size() == 0) return;
  // Where each upserted id is held (the first record with it), found in one pass over the
  // records that looks up only the ids the patch names.
  constexpr rapidjson::SizeType kNotHeld = static_cast<rapidjson::SizeType>(-1);
  std::unordered_map<std::string_view, rapidjson::SizeType> at;  // views into the patch
  for (const auto& record : upserts->GetArray()) at.emplace(stringOr(record, "id", {}), kNotHeld);
  // Counts the distinct ids not yet located, so the scan can stop before the end of a long list.
  std::size_t unfound = at.size();
  for (rapidjson::SizeType i = 0; i < records->Size() && unfound > 0; ++i) {
    const auto found = at.find(stringOr((*records)[i], "id", {}));
    if (found != at.end() && found->second == kNotHeld) found->second = i, --unfound;
  }
  for (const auto& record : upserts->GetArray()) {
    Json copy(record, allocator);
    // A reference into the map, so an appended record's position is remembered. If the patch
    // upserts a new id twice, the second record replaces the first instead of being appended
    // beside it.
    rapidjson::SizeType& place = at[stringOr(record, "id", {})];
    if (place != kNotHeld) {
      (*records)[place] = copy;
    } else {
      place = records->Size();
      records->PushBack(copy, allocator);
    }
  }
}

}  // namespace

DocumentPatch::DocumentPatch() : tree_(std::make_shared<JsonTree>()) { tree_->SetObject(); }

// Use the returned reference at once: adding another list can move the tree's members. The key is
// stored without being copied, so it must outlive the patch, as the literals in kLists do.
Json& DocumentPatch::list(const char* key) {
  if (Json* existing = member(*tree_, key)) return *existing;
  tree_->AddMember(rapidjson::StringRef(key), Json(rapidjson::kArrayType), allocator());
  return *member(*tree_, key);
}

void DocumentPatch::remove(Collection collection, std::string_view id) {
  list(listsOf(collection).remove).PushBack(jsonString(id, allocator()), allocator());
}

void DocumentPatch::upsert(Collection collection, const Json& record) {
  Json copy(record, allocator());
  adopt(collection, copy);
}

// PushBack moves the value and leaves `record` null, so the caller must finish with it first.
void DocumentPatch::adopt(Collection collection, Json& record) {
  list(listsOf(collection).upsert).PushBack(record, allocator());
}

void DocumentPatch::hideNodeTypes(const Json& kinds) {
  setMember(*tree_, kHidden, Json(kinds, allocator()), allocator());
}

// Stops at the first fault. Messages carry the path of the entry, such as patch.upsertNodes[2].
void checkPatch(const Json& patch) {
  if (!patch.IsObject()) throw EngineError(errc::kBadArguments, "patch must be an object");
  for (auto it = patch.MemberBegin(); it != patch.MemberEnd(); ++it) {
    const std::string key(view(it->name));
    const Lists* lists = nullptr;
    bool removal = false;
    bool restoral = false;
    for (const auto& l : kLists) {
      if (key == l.remove) {
        lists = &l;
        removal = true;
      } else if (key == l.restore) {
        lists = &l;
        restoral = true;
      } else if (key == l.upsert) {
        lists = &l;
      }
    }
    // Handled apart from the table because its entries are plain strings and not records of a
    // collection.
    if (key == kHidden) {
      if (!it->value.IsArray()) throw EngineError(errc::kBadArguments, "patch.hiddenNodeTypes must be a list");
      for (const auto& kind : it->value.GetArray()) {
        if (!kind.IsString())
          throw EngineError(errc::kBadArguments, "patch.hiddenNodeTypes must be a list of node types");
      }
      continue;
    }
    if (lists == nullptr) throw EngineError(errc::kBadArguments, "patch has an unknown field " + quoteText(key));
    const std::string where = "patch." + key;
    if (!it->value.IsArray()) throw EngineError(errc::kBadArguments, where + " must be a list");
    for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
      const Json& entry = it->value[i];
      const std::string at = where + "[" + std::to_string(i) + "]";
      if (removal) {
        if (!entry.IsString()) throw EngineError(errc::kBadArguments, where + " must be a list of ids");
      } else if (restoral) {
        const Json* index = entry.IsObject() ? member(entry, "index") : nullptr;
        const Json* record = entry.IsObject() ? member(entry, "record") : nullptr;
        // IsUint64 refuses -1 and 1.5, and also 1.0, which RapidJSON parses as a double.
        if (index == nullptr || !index->IsUint64() || record == nullptr) {
          throw EngineError(errc::kBadArguments, at + " must be {index, record} with a whole index of 0 or more");
        }
        lists->check(*record, at + ".record");
      } else {
        lists->check(entry, at);
      }
    }
  }
}

void applyPatch(Document& document, const Json& patch) {
  for (const auto& lists : kLists) applyTo(document, lists, patch);
  // An empty list still replaces the old one; the document's value is kept when the field is
  // absent.
  if (const Json* hidden = member(patch, kHidden)) {
    setMember(document.json(), kHidden, Json(*hidden, document.allocator()), document.allocator());
  }
}

}  // namespace pelorant
