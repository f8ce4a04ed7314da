#include "model/patch.hpp"

#include "support/errors.hpp"
#include "support/text.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

struct Lists {
  const char* remove;
  const char* upsert;
  const char* documentKey;
  void (*check)(const Json&, const std::string&);
};

constexpr std::array<Lists, 4> kLists{{
    {"removeNodes", "upsertNodes", "nodes", checkNode},
    {"removeEdges", "upsertEdges", "edges", checkEdge},
    {"removeScreens", "upsertScreens", "screens", checkScreen},
    {"removeSubviews", "upsertSubviews", "subviews", checkSubview},
}};

const Lists& listsOf(Collection c) { return kLists[static_cast<std::size_t>(c)]; }

void applyTo(Document& document, const Lists& lists, const Json& patch) {
  const Json* removed = member(patch, lists.remove);
  const Json* upserts = member(patch, lists.upsert);
  if (removed == nullptr && upserts == nullptr) return;
  Json& root = document.json();
  JsonAllocator& allocator = document.allocator();
  Json* records = member(root, lists.documentKey);
  if (records == nullptr || !records->IsArray()) {
    if (upserts == nullptr) return;
    setMember(root, lists.documentKey, Json(rapidjson::kArrayType), allocator);
    records = member(root, lists.documentKey);
  }

  if (removed != nullptr && removed->Size() > 0) {
    std::unordered_set<std::string> gone;
    for (const auto& id : removed->GetArray()) gone.emplace(view(id));
    rapidjson::SizeType kept = 0;
    for (rapidjson::SizeType i = 0; i < records->Size(); ++i) {
      if (gone.contains(std::string(stringOr((*records)[i], "id", {})))) continue;
      if (kept != i) (*records)[kept] = (*records)[i];  // moves
      ++kept;
    }
    while (records->Size() > kept) records->PopBack();
  }

  if (upserts == nullptr) return;
  std::unordered_map<std::string, rapidjson::SizeType> at;
  for (rapidjson::SizeType i = 0; i < records->Size(); ++i) at.emplace(stringOr((*records)[i], "id", {}), i);
  for (const auto& record : upserts->GetArray()) {
    Json copy(record, allocator);
    const std::string id(stringOr(record, "id", {}));
    const auto found = at.find(id);
    if (found != at.end()) {
      (*records)[found->second] = copy;
    } else {
      at.emplace(id, records->Size());
      records->PushBack(copy, allocator);
    }
  }
}

}  // namespace

DocumentPatch::DocumentPatch() : tree_(std::make_shared<JsonTree>()) { tree_->SetObject(); }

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

void DocumentPatch::adopt(Collection collection, Json& record) {
  list(listsOf(collection).upsert).PushBack(record, allocator());
}

void checkPatch(const Json& patch) {
  if (!patch.IsObject()) throw EngineError(errc::kBadArguments, "patch must be an object");
  for (auto it = patch.MemberBegin(); it != patch.MemberEnd(); ++it) {
    const std::string key(view(it->name));
    const Lists* lists = nullptr;
    bool removal = false;
    for (const auto& l : kLists) {
      if (key == l.remove) {
        lists = &l;
        removal = true;
      } else if (key == l.upsert) {
        lists = &l;
      }
    }
    if (lists == nullptr) throw EngineError(errc::kBadArguments, "patch has an unknown field " + quoteText(key));
    const std::string where = "patch." + key;
    if (!it->value.IsArray()) throw EngineError(errc::kBadArguments, where + " must be a list");
    for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
      const Json& entry = it->value[i];
      if (removal) {
        if (!entry.IsString()) throw EngineError(errc::kBadArguments, where + " must be a list of ids");
      } else {
        lists->check(entry, where + "[" + std::to_string(i) + "]");
      }
    }
  }
}

void applyPatch(Document& document, const Json& patch) {
  for (const auto& lists : kLists) applyTo(document, lists, patch);
}

}  // namespace pelorant
