#include "model/concurrent.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

struct CollectionKey {
  Collection collection;
  const char* key;
};

constexpr std::array<CollectionKey, 4> kCollections{{
    {Collection::Nodes, "nodes"},
    {Collection::Edges, "edges"},
    {Collection::Screens, "screens"},
    {Collection::Subviews, "subviews"},
}};

constexpr const char* kHidden = "hiddenNodeTypes";

const Json& emptyList() {
  static const Json list(rapidjson::kArrayType);
  return list;
}

const Json& listOf(const Json& document, const char* key) {
  const Json* list = member(document, key);
  return list != nullptr && list->IsArray() ? *list : emptyList();
}

std::string_view idOf(const Json& record) { return record.IsObject() ? stringOr(record, "id", {}) : std::string_view{}; }

// Records by id, the first of an id winning; records without an id are not entities.
std::unordered_map<std::string_view, const Json*> byId(const Json& list) {
  std::unordered_map<std::string_view, const Json*> out;
  out.reserve(list.Size());
  for (const auto& record : list.GetArray()) {
    const std::string_view id = idOf(record);
    if (!id.empty()) out.emplace(id, &record);
  }
  return out;
}

// Equal values, or both absent.
bool same(const Json* a, const Json* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return sameJson(*a, *b);
}

// A record both sides changed, field by field: a field only one side changed comes from that
// side, a field both changed differently is mine (`overrode` is then set). `data` is merged
// the same way one level down. Fields keep my order, theirs new ones follow.
Json mergeFields(const Json* base, const Json& mine, const Json& theirs, JsonAllocator& a, bool& overrode,
                 bool nested = false) {
  Json out(rapidjson::kObjectType);
  const auto field = [&](const Json& name) {
    const std::string_view key = view(name);
    const Json* b = base != nullptr && base->IsObject() ? member(*base, key) : nullptr;
    const Json* m = member(mine, key);
    const Json* t = member(theirs, key);
    const Json* pick = m;
    if (same(m, b)) {
      pick = t;
    } else if (!same(t, b) && !same(m, t)) {
      if (!nested && key == "data" && m != nullptr && t != nullptr && m->IsObject() && t->IsObject() &&
          (b == nullptr || b->IsObject())) {
        out.AddMember(Json(name, a), mergeFields(b, *m, *t, a, overrode, true), a);
        return;
      }
      overrode = true;
    }
    if (pick != nullptr) out.AddMember(Json(name, a), Json(*pick, a), a);
  };
  for (auto it = mine.MemberBegin(); it != mine.MemberEnd(); ++it) field(it->name);
  for (auto it = theirs.MemberBegin(); it != theirs.MemberEnd(); ++it) {
    if (member(mine, view(it->name)) == nullptr) field(it->name);
  }
  return out;
}

// One record of the merged list: what it is (nullptr: dropped) and what mine was.
struct Entry {
  std::string_view id;  // empty: a record of mine without an id (or a repeated id), kept as it is
  const Json* record;
  const Json* mine;
};

struct ListMerge {
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::size_t> at;  // id -> entry
};

class Merger {
 public:
  Merger(const Json& base, const Json& mine, const Json& theirs, JsonAllocator& a)
      : base_(base), mine_(mine), theirs_(theirs), a_(a) {}

  ListMerge list(Collection collection, const char* key) {
    const Json& mineList = listOf(mine_, key);
    const Json& theirList = listOf(theirs_, key);
    const auto b = byId(listOf(base_, key));
    const auto t = byId(theirList);
    ListMerge out;
    const auto find = [](const auto& map, std::string_view id) -> const Json* {
      const auto found = map.find(id);
      return found == map.end() ? nullptr : found->second;
    };
    for (const auto& record : mineList.GetArray()) {
      const std::string_view id = idOf(record);
      if (id.empty() || out.at.contains(id)) {
        out.entries.push_back({{}, &record, &record});
        continue;
      }
      out.at.emplace(id, out.entries.size());
      out.entries.push_back({id, decide(collection, id, find(b, id), &record, find(t, id)), &record});
    }
    for (const auto& record : theirList.GetArray()) {
      const std::string_view id = idOf(record);
      if (id.empty() || out.at.contains(id)) continue;
      out.at.emplace(id, out.entries.size());
      out.entries.push_back({id, decide(collection, id, find(b, id), nullptr, &record), nullptr});
    }
    return out;
  }

  void report(Collection collection, std::string_view id, ConflictReason reason) {
    conflicts_.push_back({collection, std::string(id), reason});
  }
  std::vector<MergeConflict> takeConflicts() { return std::move(conflicts_); }

 private:
  // The merged record of one id (nullptr: none), from its three versions (nullptr: absent).
  const Json* decide(Collection collection, std::string_view id, const Json* b, const Json* m, const Json* t) {
    if (m == nullptr && t == nullptr) return nullptr;
    if (m == nullptr) {
      if (b == nullptr) return t;  // new on their side
      if (!sameJson(*t, *b)) report(collection, id, ConflictReason::ChangedByThem);
      return nullptr;  // I deleted it
    }
    if (t == nullptr) {
      if (b == nullptr) return m;  // new on my side
      if (sameJson(*m, *b)) return nullptr;  // they deleted what I left alone
      report(collection, id, ConflictReason::DeletedByThem);
      return m;
    }
    if (b != nullptr && sameJson(*m, *b)) return t;
    if ((b != nullptr && sameJson(*t, *b)) || sameJson(*m, *t)) return m;
    bool overrode = false;
    owned_.push_back(mergeFields(b, *m, *t, a_, overrode));
    if (overrode) report(collection, id, ConflictReason::BothChanged);
    return &owned_.back();
  }

  const Json& base_;
  const Json& mine_;
  const Json& theirs_;
  JsonAllocator& a_;
  std::deque<Json> owned_;
  std::vector<MergeConflict> conflicts_;
};

// Edges must end on nodes of the result: a node theirs deleted under an edge of mine comes
// back, an edge of theirs on a node I deleted goes.
void keepEdgesJoined(ListMerge& nodes, ListMerge& edges, Merger& merger) {
  std::unordered_set<std::string_view> present;
  for (const auto& entry : nodes.entries) {
    if (entry.record != nullptr && !entry.id.empty()) present.insert(entry.id);
  }
  for (auto& edge : edges.entries) {
    if (edge.record == nullptr || edge.id.empty()) continue;
    for (const char* end : {"source", "target"}) {
      const std::string_view node = stringOr(*edge.record, end, {});
      if (present.contains(node)) continue;
      const auto found = nodes.at.find(node);
      if (found != nodes.at.end() && nodes.entries[found->second].mine != nullptr) {
        Entry& kept = nodes.entries[found->second];
        kept.record = kept.mine;
        present.insert(node);
        merger.report(Collection::Nodes, node, ConflictReason::DeletedByThem);
      } else {
        edge.record = nullptr;
        merger.report(Collection::Edges, edge.id, ConflictReason::ChangedByThem);
        break;
      }
    }
  }
}

}  // namespace

std::string_view conflictReasonName(ConflictReason reason) {
  switch (reason) {
    case ConflictReason::BothChanged:
      return "both-changed";
    case ConflictReason::DeletedByThem:
      return "deleted-elsewhere";
    case ConflictReason::ChangedByThem:
      return "changed-elsewhere";
  }
  return "both-changed";
}

ConcurrentMerge mergeConcurrent(const Document& base, const Document& mine, const Document& theirs) {
  ConcurrentMerge result;
  result.tree = std::make_shared<JsonTree>();
  JsonTree& out = *result.tree;
  out.SetObject();
  auto& a = out.GetAllocator();

  Merger merger(base.json(), mine.json(), theirs.json(), a);
  std::array<ListMerge, kCollections.size()> lists;
  for (std::size_t i = 0; i < kCollections.size(); ++i) lists[i] = merger.list(kCollections[i].collection, kCollections[i].key);
  keepEdgesJoined(lists[0], lists[1], merger);

  // Theirs' top-level members, the collections and hidden kinds replaced by the merged ones.
  for (auto it = theirs.json().MemberBegin(); it != theirs.json().MemberEnd(); ++it) {
    out.AddMember(Json(it->name, a), Json(it->value, a), a);
  }
  for (std::size_t i = 0; i < kCollections.size(); ++i) {
    const Collection collection = kCollections[i].collection;
    Json list(rapidjson::kArrayType);
    for (const auto& entry : lists[i].entries) {
      if (entry.record == nullptr) {
        if (entry.mine != nullptr) result.patch.remove(collection, entry.id);
        continue;
      }
      list.PushBack(Json(*entry.record, a), a);
      if (!entry.id.empty() && (entry.mine == nullptr || !sameJson(*entry.mine, *entry.record))) {
        result.patch.upsert(collection, *entry.record);
      }
    }
    const bool given = member(mine.json(), kCollections[i].key) != nullptr ||
                       member(theirs.json(), kCollections[i].key) != nullptr;
    if (given) setMember(out, kCollections[i].key, std::move(list), a);
  }

  const Json* b = member(base.json(), kHidden);
  const Json* m = member(mine.json(), kHidden);
  const Json* t = member(theirs.json(), kHidden);
  const Json* hidden = same(m, b) ? t : m;
  if (hidden != nullptr) {
    setMember(out, kHidden, Json(*hidden, a), a);
    if (!same(hidden, m)) result.patch.hideNodeTypes(*hidden);
  } else if (m != nullptr) {
    // They removed the list I left alone: nothing hidden.
    setMember(out, kHidden, Json(rapidjson::kArrayType), a);
    result.patch.hideNodeTypes(emptyList());
  }

  result.conflicts = merger.takeConflicts();
  std::stable_sort(result.conflicts.begin(), result.conflicts.end(),
                   [](const MergeConflict& x, const MergeConflict& y) { return x.collection < y.collection; });
  return result;
}

}  // namespace pelorant
