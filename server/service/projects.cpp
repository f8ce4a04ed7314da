#include "service/projects.hpp"

#include "model/entities.hpp"
#include "model/normalise.hpp"
#include "service/errors.hpp"
#include "service/ids.hpp"
#include "service/json_text.hpp"
#include "service/time.hpp"
#include "store/projects.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <unordered_set>

namespace pelorant::service {

using store::ProjectRow;

namespace {

// Serves both as the content of a project created without a document and as the base that create()
// diffs against, so everything in a given document is logged as created.
constexpr std::string_view kEmptyDocument =
    R"({"nodes":[],"edges":[],"screens":[],"subviews":[],"hiddenNodeTypes":[]})";
constexpr std::string_view kDefaultName = "Untitled Project";

RequestError projectNotFound() { return notFound("Project not found"); }

void requireObjectBody(const Json& body) {
  if (!body.IsObject()) throw badRequest("The request body must be a JSON object");
}

// A project's record, with its document's text when given.
void writeRecord(JsonText& out, const ProjectRow& row, const std::string* document = nullptr) {
  out.beginObject().member("id", row.id).member("name", row.name);
  // The document goes in as raw text, without being parsed again, so the caller must pass
  // complete, valid JSON.
  if (document) out.key("canvas_state").raw(*document);
  out.member("created_at", row.createdAt)
      .member("updated_at", row.updatedAt)
      .member("dirty", std::int64_t{row.dirty ? 1 : 0})
      .member("last_synced_at", row.lastSyncedAt)
      .member("change_count", row.changeCount);
  if (row.thumbnailUrl) out.member("thumbnail_url", *row.thumbnailUrl);
  out.endObject();
}

std::string record(const ProjectRow& row, const std::string* document = nullptr) {
  JsonText out;
  writeRecord(out, row, document);
  return out.take();
}

// Accepts a temporary text too: the pointer taken here is used during this call alone, and the
// result is a string of its own.
std::string record(const ProjectRow& row, const std::string& document) { return record(row, &document); }

ProjectRow requireRow(store::Connection& db, std::string_view id) {
  auto row = store::projects::find(db, id);
  if (!row) throw projectNotFound();
  return std::move(*row);
}

// Absent and null both mean that no name was given, so the caller keeps the old name or uses the
// default. An empty string counts as a name.
std::optional<std::string> optionalName(const Json& body) {
  const Json* name = member(body, "name");
  if (name == nullptr || name->IsNull()) return std::nullopt;
  if (!name->IsString()) throw badRequest("name must be a string, not " + std::string(describeType(*name)));
  return std::string(view(*name));
}

// The document a request carries as `canvas_state`: an object, or the JSON text of one.
// Nothing when the body has none.
std::shared_ptr<JsonTree> canvasArgument(const Json& body) {
  // Unlike the name, a null canvas_state is not the same as none: it reaches the object check
  // below and is refused.
  const Json* value = member(body, "canvas_state");
  if (value == nullptr) return nullptr;
  auto tree = std::make_shared<JsonTree>();
  if (value->IsString()) {
    try {
      parseJson(*tree, view(*value), "canvas_state");
    } catch (const EngineError& e) {
      throw badRequest(e.what());
    }
  } else {
    // A deep copy into the tree's own allocator, because the document made from it is kept after
    // the request body is gone.
    tree->CopyFrom(*value, tree->GetAllocator());
  }
  if (!tree->IsObject()) {
    throw badRequest("canvas_state must be a diagram document (an object, or JSON text of one), not " +
                     std::string(describeType(*tree)));
  }
  return tree;
}

Document documentOf(std::shared_ptr<JsonTree> tree) {
  // The reference is taken before the pointer is moved, since `tree` is empty afterwards. The
  // JsonTree itself stays where it is on the heap, so `root` remains valid.
  Json& root = *tree;
  return Document(std::move(tree), root);
}

}  // namespace

// Absent and null give nothing. A negative number, a string or a number with a fraction part such
// as 3.0 is refused, because it is not held as a 64-bit integer.
std::optional<std::int64_t> optionalCount(const Json& body, const char* key) {
  const Json* value = member(body, key);
  if (value == nullptr || value->IsNull()) return std::nullopt;
  if (!value->IsInt64() || value->GetInt64() < 0) {
    throw badRequest(std::string(key) + " must be a whole number of at least 0, not " + writeJson(*value));
  }
  return value->GetInt64();
}

namespace {

// Returns the text as it was written, not the instant, because upsertFromCloud stores it
// unchanged. Callers may dereference parseTime of the result without a check, since it has parsed
// once here.
std::optional<std::string> optionalTime(const Json& body, const char* key) {
  const Json* value = member(body, key);
  if (value == nullptr || value->IsNull()) return std::nullopt;
  if (!value->IsString() || !parseTime(view(*value))) {
    throw badRequest(std::string(key) + " must be an ISO 8601 timestamp");
  }
  return std::string(view(*value));
}

// A time after the project's last change, so updated_at only ever moves forward.
std::int64_t nextStamp(const ProjectRow* row) {
  const std::int64_t now = nowMs();
  // With a last change at 5000 and a clock that reads 4990 or 5000, the new stamp is 5001. The
  // strict increase also matters to markSynced, which recognises a later change by a stamp of at
  // least updatedMs + 1. A new project has no row yet and takes the clock as it is.
  return row == nullptr ? now : std::max(now, row->updatedMs + 1);
}

store::ChangeKind changeKind(EntityKind kind) {
  switch (kind) {
    case EntityKind::Node:
      return store::ChangeKind::Node;
    case EntityKind::Edge:
      return store::ChangeKind::Edge;
    case EntityKind::Screen:
      return store::ChangeKind::Screen;
  }
  return store::ChangeKind::Node;
}

// The entries share one stamp, the same as the row gets, so a query by time sees the change as a
// whole. The last argument marks a deletion.
void recordDiff(store::Connection& db, std::string_view projectId, const DocumentDiff& diff, std::int64_t at) {
  for (const EntityKind kind : {EntityKind::Node, EntityKind::Edge, EntityKind::Screen}) {
    const EntityChanges& c = diff.of(kind);
    for (const auto& id : c.created) store::changes::record(db, projectId, changeKind(kind), id, at, false);
    for (const auto& id : c.updated) store::changes::record(db, projectId, changeKind(kind), id, at, false);
    for (const auto& id : c.deleted) store::changes::record(db, projectId, changeKind(kind), id, at, true);
  }
}

// Works from the patch alone, with no comparison of documents. Removals are lists of plain ids
// under keys such as "removeNodes"; upserts are whole records under keys such as "upsertNodes",
// from which the id is read. The lists are taken to be arrays without a check, so pass a patch
// built by the entity functions and not a request's JSON.
void recordPatch(store::Connection& db, std::string_view projectId, const Json& patch, std::int64_t at) {
  static constexpr std::array<std::pair<const char*, store::ChangeKind>, 3> kLists{{
      {"Nodes", store::ChangeKind::Node},
      {"Edges", store::ChangeKind::Edge},
      {"Screens", store::ChangeKind::Screen},
  }};
  for (const auto& [plural, kind] : kLists) {
    if (const Json* removed = member(patch, std::string("remove") + plural)) {
      for (const auto& id : removed->GetArray()) store::changes::record(db, projectId, kind, view(id), at, true);
    }
    if (const Json* upserts = member(patch, std::string("upsert") + plural)) {
      for (const auto& record : upserts->GetArray()) {
        store::changes::record(db, projectId, kind, stringOr(record, "id", {}), at, false);
      }
    }
  }
}

// Changes the row in memory; the caller has to save it. Each call raises the counter by one, and
// markSynced and upsertFromCloud compare that counter to notice changes, so call it once per
// change.
void stamp(ProjectRow& row, std::int64_t at) {
  row.updatedMs = at;
  row.updatedAt = formatTime(at);
  row.dirty = true;
  ++row.changeCount;
}

// Writes a change of a project's document, given as a patch of it: the entities it touches
// are logged, the project is stamped dirty. An empty patch changes nothing.
void writePatch(store::Connection& db, ProjectDocuments& documents, ProjectRow& row, HeldDocument& held,
                const DocumentPatch& patch) {
  // Returning before the stamp keeps updated_at, the dirty flag and the counter as they were, so a
  // request that changes nothing does not cause a push.
  if (patch.empty()) return;
  const std::int64_t at = nextStamp(&row);
  recordPatch(db, row.id, patch.json(), at);
  applyPatch(held.document, patch.json());
  stamp(row, at);
  documents.storePatch(db, row, held, patch.json());
  store::projects::save(db, row);
}

// Whether two readings hold the same document, the records set aside from it included.
bool sameDocument(const Document& a, const Document& b) {
  // Records set aside are not part of json(), so comparing the trees is enough only when neither
  // document has any. Otherwise the written texts are compared.
  if (a.setAside().empty() && b.setAside().empty()) return sameJson(a.json(), b.json());
  return a.write() == b.write();
}

EntityKind entityKind(std::string_view name) {
  const auto kind = parseEntityKind(name);
  if (!kind) throw notFound("Unknown entity kind \"" + std::string(name) + "\" (nodes, edges or screens)");
  return *kind;
}

// Documents kept in a legacy form (screens as subCanvases, a single background image) are
// brought into the current form before an entity is changed in them.
bool legacy(const Document& doc) {
  return member(doc.json(), "subCanvases") != nullptr || member(doc.json(), "backgroundImage") != nullptr;
}

// The record of an entity in a document, or nullptr when it has none.
const Json* findEntity(const Document& doc, EntityKind kind, std::string_view id) {
  const char* key = kind == EntityKind::Node ? "nodes" : kind == EntityKind::Edge ? "edges" : "screens";
  const Json* list = member(doc.json(), key);
  if (list == nullptr || !list->IsArray()) return nullptr;
  for (const auto& record : list->GetArray()) {
    if (stringOr(record, "id", {}) == id) return &record;
  }
  return nullptr;
}

// The records of `list` whose ids are in `ids`, in document order.
void writeRecords(JsonText& out, const Json* list, const std::unordered_set<std::string>& ids) {
  out.beginArray();
  if (list != nullptr && list->IsArray()) {
    for (const auto& record : list->GetArray()) {
      // Ids without a record in the list are passed over, so an entity logged as changed but no
      // longer in the document does not appear.
      if (ids.contains(std::string(stringOr(record, "id", {})))) out.value(record);
    }
  }
  out.endArray();
}

void writeIds(JsonText& out, const std::vector<std::string>& ids) {
  out.beginArray();
  for (const auto& id : ids) out.string(id);
  out.endArray();
}

}  // namespace

ProjectService::ProjectService(store::Database& db, Publish publish, DocumentLimits limits)
    : db_(db),
      publish_(std::move(publish)),
      documents_(limits, [this](const std::string& projectId, bool foldDue) { patchStored(projectId, foldDue); }),
      folder_([this](std::stop_token stop) { foldWhenQuiet(std::move(stop)); }) {}

void ProjectService::patchStored(const std::string& projectId, bool foldDue) {
  {
    std::lock_guard lock(foldMutex_);
    lastPatch_ = std::chrono::steady_clock::now();
    if (foldDue) foldDue_.insert(projectId);
  }
  foldWake_.notify_one();
}

void ProjectService::foldWhenQuiet(std::stop_token stop) {
  std::unique_lock lock(foldMutex_);
  while (foldWake_.wait(lock, stop, [&] { return !foldDue_.empty(); })) {
    const auto latest = lastPatch_;
    // A later patch starts the pause again; a stop ends the wait (and the loop) too.
    if (foldWake_.wait_until(lock, stop, latest + kFoldWhenQuietFor, [&] { return lastPatch_ != latest; })) continue;
    if (stop.stop_requested()) break;
    const std::set<std::string> due = std::exchange(foldDue_, {});
    lock.unlock();
    for (const auto& projectId : due) {
      try {
        db_.write([&](store::Write& w) {
          if (const auto row = store::projects::find(w.connection(), projectId)) documents_.foldIfDue(w, *row);
        });
      } catch (const std::exception& e) {
        // The patches stay stored and are read as before; the next change may fold them.
        std::cerr << "desktop-server: could not write the document of project " << projectId << " whole: " << e.what()
                  << std::endl;
      }
    }
    lock.lock();
  }
}

std::string ProjectService::list(std::optional<bool> dirty) {
  // No value means every project, true the ones with unpushed changes, false the ones without.
  const auto filter = !dirty   ? store::projects::Filter::All
                      : *dirty ? store::projects::Filter::Dirty
                               : store::projects::Filter::Clean;
  const auto rows = db_.read([&](store::Connection& c) { return store::projects::list(c, filter); });
  JsonText out;
  out.beginArray();
  for (const auto& row : rows) writeRecord(out, row);
  out.endArray();
  return out.take();
}

std::string ProjectService::get(std::string_view id) {
  // Row and text are fetched in one read call, so that the record does not pair the times of one
  // state with the document of another.
  return db_.read([&](store::Connection& c) {
    const ProjectRow row = requireRow(c, id);
    return record(row, ProjectDocuments::text(c, id));
  });
}

bool ProjectService::exists(std::string_view id) {
  return db_.read([&](store::Connection& c) { return store::projects::find(c, id).has_value(); });
}

std::string ProjectService::document(std::string_view id) {
  return db_.read([&](store::Connection& c) {
    // Called for its "not found" error; the row itself is not needed.
    requireRow(c, id);
    return ProjectDocuments::text(c, id);
  });
}

std::string ProjectService::create(const Json& body) {
  requireObjectBody(body);
  ProjectRow row;
  row.id = newUuid();
  row.name = optionalName(body).value_or(std::string(kDefaultName));
  auto tree = canvasArgument(body);
  // The body is checked and the document built before the write begins, so a bad request does not
  // reach the database.
  auto held = std::make_shared<HeldDocument>(tree ? documentOf(std::move(tree)) : Document::parse(kEmptyDocument));
  const Document empty = Document::parse(kEmptyDocument);
  return db_.write([&](store::Write& w) {
    const std::int64_t at = nextStamp(nullptr);
    stamp(row, at);
    row.createdAt = row.updatedAt;
    store::projects::save(w.connection(), row);
    const std::string text = documents_.storeWhole(w.connection(), row, *held);
    recordDiff(w.connection(), row.id, diffEntities(empty, held->document), at);
    documents_.keep(w, row, held);
    return record(row, text);
  });
}

std::string ProjectService::update(std::string_view id, const Json& body) {
  requireObjectBody(body);
  const auto name = optionalName(body);
  const auto expected = optionalTime(body, "expected_updated_at");
  auto changes = canvasArgument(body);
  return db_.write([&](store::Write& w) {
    ProjectRow row = requireRow(w.connection(), id);
    // The writer's precondition: the project is still as it last saw it. The two times are
    // compared as instants, whatever zone either is written in.
    if (expected && *parseTime(*expected) != row.updatedMs) {
      // The error carries the project as it is now, document included, so the caller can compare
      // or retry without another read.
      throw RequestError(409, "conflict",
                         "The project was changed elsewhere since it was read (it is now from " + row.updatedAt +
                             "); nothing was saved")
          .with("project", record(row, ProjectDocuments::text(w.connection(), id)));
    }
    bool renamed = false;
    // Sending the current name again is not a change and does not stamp the project.
    if (name && *name != row.name) {
      row.name = *name;
      renamed = true;
    }
    std::shared_ptr<HeldDocument> held = documents_.take(w.connection(), row);
    std::optional<DocumentDiff> diff;
    if (changes) {
      // The merge yields a second document and leaves the held one as it was, because both are
      // needed for the comparison and the diff.
      auto merged = std::make_shared<HeldDocument>(mergeDocument(held->document, changes, *changes));
      // A merge that ends in the same document is dropped: `diff` stays empty, and without a
      // rename nothing is stamped, saved or logged.
      if (!sameDocument(held->document, merged->document)) {
        diff = diffEntities(held->document, merged->document);
        held = std::move(merged);
      }
    }
    std::string text;
    // A new name and a new document in one request share one stamp, so the counter rises by one
    // and not by two. A rename alone logs no entities.
    if (renamed || diff) {
      const std::int64_t at = nextStamp(&row);
      stamp(row, at);
      store::projects::save(w.connection(), row);
      if (diff) {
        text = documents_.storeWhole(w.connection(), row, *held);
        recordDiff(w.connection(), row.id, *diff, at);
      } else {
        text = documents_.renamed(w.connection(), row, *held);
      }
    }
    // Text still empty means that nothing was stored above. The mark is unambiguous, since a
    // written document has at least its braces.
    if (text.empty()) text = held->document.write();
    documents_.keep(w, row, held);
    return record(row, text);
  });
}

void ProjectService::remove(std::string_view id) {
  db_.write([&](store::Write& w) {
    if (!store::projects::remove(w.connection(), id)) throw projectNotFound();
    // What is held for the project is dropped after the commit, so a removal that does not take
    // effect leaves it in place. The id is copied because the callback should not depend on the
    // caller's view.
    w.afterCommit([this, projectId = std::string(id)] { documents_.forget(projectId); });
  });
}

std::string ProjectService::changesSince(std::string_view id, std::string_view since) {
  std::optional<std::int64_t> sinceMs;
  if (!since.empty()) {
    sinceMs = parseTime(since);
    if (!sinceMs) throw badRequest("since must be an ISO 8601 timestamp, not \"" + std::string(since) + "\"");
  }
  // Row, log and document come from one read call, because the guard set below from the row's time
  // must fit the log entries and records being returned.
  auto [row, log, doc] = db_.read([&](store::Connection& c) {
    ProjectRow found = requireRow(c, id);
    auto entries = store::changes::since(c, id, sinceMs.value_or(std::numeric_limits<std::int64_t>::min()));
    return std::make_tuple(std::move(found), std::move(entries), ProjectDocuments::read(c, id));
  });

  {
    // A change of this project not in what was just read is stamped after the read's last
    // one. A later read (a push tried again) replaces an earlier one.
    std::lock_guard lock(unseenMutex_);
    // With a last change at 5000 the guard is 5001. A later local change gets at least that stamp
    // from nextStamp, and markSynced then keeps the project dirty.
    unseenFrom_[row.id] = row.updatedMs + 1;
  }
  std::array<std::unordered_set<std::string>, 3> changed;
  std::array<std::vector<std::string>, 3> deleted;
  for (const auto& entry : log) {
    // The kind's number is used as the index, so ChangeKind has to number node, edge and screen 0,
    // 1 and 2 to match the order of the lists here.
    const auto k = static_cast<std::size_t>(entry.kind);
    if (entry.deleted) {
      deleted[k].push_back(entry.entityId);
    } else {
      changed[k].insert(entry.entityId);
    }
  }
  const Json* screens = member(doc.json(), "screens");
  // A document still in legacy form has its screens under subCanvases; reading does not convert
  // it.
  if (screens == nullptr || !screens->IsArray()) screens = member(doc.json(), "subCanvases");
  const std::array<const Json*, 3> lists{member(doc.json(), "nodes"), member(doc.json(), "edges"), screens};
  // The deletions still come from the log, which was read from the earliest possible time in this
  // case.
  if (!sinceMs) {
    // Without a starting point every entity counts as changed.
    for (std::size_t k = 0; k < lists.size(); ++k) {
      if (lists[k] == nullptr || !lists[k]->IsArray()) continue;
      for (const auto& record : lists[k]->GetArray()) changed[k].emplace(stringOr(record, "id", {}));
    }
  }
  JsonText out;
  out.beginObject();
  out.key("nodes");
  writeRecords(out, lists[0], changed[0]);
  out.key("edges");
  writeRecords(out, lists[1], changed[1]);
  out.key("screens");
  writeRecords(out, lists[2], changed[2]);
  out.key("deletedNodes");
  writeIds(out, deleted[0]);
  out.key("deletedEdges");
  writeIds(out, deleted[1]);
  out.key("deletedScreens");
  writeIds(out, deleted[2]);
  out.member("since", since.empty() ? std::optional<std::string>() : std::optional<std::string>(since));
  out.endObject();
  return out.take();
}

// Replaces the local document with the given one, with no merge, and leaves the project clean with
// an empty change log. The project is created under the given id when it does not exist.
std::string ProjectService::upsertFromCloud(std::string_view id, const Json& body) {
  requireObjectBody(body);
  const auto name = optionalName(body);
  auto tree = canvasArgument(body);
  if (!tree) throw badRequest("canvas_state is required");
  auto held = std::make_shared<HeldDocument>(documentOf(std::move(tree)));
  const auto createdAt = optionalTime(body, "created_at");
  const auto updatedAt = optionalTime(body, "updated_at");
  const auto expectedCount = optionalCount(body, "expected_change_count");
  const std::string result = db_.write([&](store::Write& w) {
    auto existing = store::projects::find(w.connection(), id);
    // The caller's precondition: the local project is still as it read it, so a save or an
    // entity change made since is not replaced by the cloud copy.
    if (existing && expectedCount && existing->changeCount != *expectedCount) {
      throw RequestError(409, "conflict",
                         "The project was changed here since it was read; the cloud copy was not stored")
          .with("project", record(*existing, ProjectDocuments::text(w.connection(), id)));
    }
    // Moving the row out does not empty the optional, so the later tests of `existing` still tell
    // an old project from a new one. Its content must be read through `row` from here on.
    ProjectRow row = existing ? std::move(*existing) : ProjectRow{};
    const std::int64_t now = nowMs();
    const std::string nowText = formatTime(now);
    if (!existing) {
      row.id = std::string(id);
      row.createdAt = nowText;
    }
    row.name = name.value_or(existing ? row.name : std::string(kDefaultName));
    if (createdAt) row.createdAt = *createdAt;
    row.updatedAt = updatedAt.value_or(nowText);
    // The cloud's time is taken as given, without nextStamp, so it may be earlier than the local
    // one was. Text and milliseconds are set together because comparisons use the milliseconds.
    row.updatedMs = updatedAt ? *parseTime(*updatedAt) : now;
    row.dirty = false;
    // The counter rises although the project is clean, so a push that read an older counter finds
    // it moved when it calls markSynced.
    ++row.changeCount;
    // The local copy now equals the cloud's: that is the point the next push starts from.
    row.lastSyncedAt = nowText;
    store::projects::save(w.connection(), row);
    const std::string text = documents_.storeWhole(w.connection(), row, *held);
    documents_.keep(w, row, held);
    store::changes::clear(w.connection(), row.id);
    {
      std::lock_guard lock(unseenMutex_);
      // The guard was derived from the times of the copy just replaced and says nothing about the
      // new one.
      unseenFrom_.erase(row.id);
    }
    // Announced after the commit, so a listener that reads the project on hearing this finds the
    // new state.
    w.afterCommit([this, projectId = row.id] {
      JsonText event;
      event.beginObject().member("type", "state:changed").member("projectId", projectId).endObject();
      publish_(projectId, event.take());
    });
    return record(row, text);
  });
  return result;
}

// Ends a push, in one of two ways: with the counter the push had read, or else with the guard that
// changesSince left. Neither updated_at nor the counter is touched, since the project's content
// does not change.
std::string ProjectService::markSynced(std::string_view id, std::optional<std::int64_t> pushedCount) {
  std::optional<std::int64_t> unseenFrom;
  if (!pushedCount) {
    std::lock_guard lock(unseenMutex_);
    if (const auto found = unseenFrom_.find(std::string(id)); found != unseenFrom_.end()) {
      unseenFrom = found->second;
      // The guard is used up here: it belongs to one push, and the next changesSince sets a new
      // one. With no guard and no counter the project is simply marked clean.
      unseenFrom_.erase(found);
    }
  }
  return db_.write([&](store::Write& w) {
    ProjectRow row = requireRow(w.connection(), id);
    const std::int64_t now = nowMs();
    // Changed while the push was under way: still dirty, and the changes from `from` on come
    // again next time.
    std::optional<std::int64_t> from;
    if (pushedCount) {
      // The push saw everything up to its counter. When the counter moved, which entities it
      // missed is not known, so all changes since its own starting point are offered again.
      if (row.changeCount != *pushedCount) {
        // If the push read counter 7 and the row now has 9, the changes since the last sync are
        // offered again. A project that was never synced has no such time, so the whole log
        // counts.
        from = row.lastSyncedAt ? parseTime(*row.lastSyncedAt).value_or(std::numeric_limits<std::int64_t>::min())
                                : std::numeric_limits<std::int64_t>::min();
      }
    } else if (unseenFrom && row.updatedMs >= *unseenFrom) {
      from = *unseenFrom;
    }
    // The last sync time moves to `now` below and the next push starts from there. Without the new
    // stamps, the changes this push missed would lie before that point and be left out.
    if (from) store::changes::restamp(w.connection(), row.id, *from, now);
    row.dirty = from.has_value();
    row.lastSyncedAt = formatTime(now);
    store::projects::save(w.connection(), row);
    if (pushedCount && !from) {
      // Nothing is unpushed now; a guard kept for a push without a counter has nothing to guard.
      w.afterCommit([this, projectId = row.id] {
        std::lock_guard lock(unseenMutex_);
        unseenFrom_.erase(projectId);
      });
    }
    return record(row);
  });
}

std::string ProjectService::patchEdge(std::string_view id, std::string_view edgeId, const Json& body) {
  requireObjectBody(body);
  JsonTree changes;
  changes.SetObject();
  // Other members of the body are ignored, so an edge's id cannot be changed this way.
  for (const char* key : {"source", "target", "sourceHandle", "targetHandle", "data"}) {
    if (const Json* value = member(body, key)) {
      // The key is a literal and can be referenced without a copy; the value is copied because it
      // belongs to the request's allocator.
      changes.AddMember(rapidjson::StringRef(key), Json(*value, changes.GetAllocator()), changes.GetAllocator());
    }
  }
  if (changes.MemberCount() == 0) {
    throw badRequest("Nothing to change: give any of source, target, sourceHandle, targetHandle and data");
  }
  return db_.write([&](store::Write& w) {
    ProjectRow row = requireRow(w.connection(), id);
    const auto held = documents_.take(w.connection(), row);
    {
      const DocumentIndex index(held->document);
      if (!index.edge(edgeId)) throw notFound("Edge not found");
      // Replace puts the given data in place of the old as a whole, whereas updateEntity below
      // merges it.
      writePatch(w.connection(), documents_, row, *held,
                 pelorant::updateEntity(index, EntityKind::Edge, edgeId, changes, DataUpdate::Replace));
    }
    documents_.keep(w, row, held);
    // A fresh index, because the one above was built before the patch was applied.
    const DocumentIndex after(held->document);
    JsonText out;
    out.beginObject().key("edge").value(after.edge(edgeId)->json()).member("updated_at", row.updatedAt).endObject();
    return out.take();
  });
}

std::string ProjectService::deleteEdge(std::string_view id, std::string_view edgeId) {
  return db_.write([&](store::Write& w) {
    ProjectRow row = requireRow(w.connection(), id);
    const auto held = documents_.take(w.connection(), row);
    {
      const DocumentIndex index(held->document);
      if (!index.edge(edgeId)) throw notFound("Edge not found");
      // The patch may reach beyond the edge itself; whatever it removes or rewrites is logged from
      // its lists by writePatch.
      writePatch(w.connection(), documents_, row, *held, pelorant::deleteEntity(index, EntityKind::Edge, edgeId));
    }
    documents_.keep(w, row, held);
    JsonText out;
    out.beginObject().member("success", true).member("updated_at", row.updatedAt).endObject();
    return out.take();
  });
}

namespace {

// One entity change of another program: the patch it makes, written and announced.
template <typename Operation>
std::string changeEntity(store::Database& db, ProjectDocuments& documents, const Publish& publish, std::string_view id,
                         EntityKind kind, Operation operation) {
  // `operation` builds the patch from an index of the unchanged document and sets the id of the
  // entity concerned. The patch is then applied and stored, and its events are published once the
  // write is committed.
  return db.write([&](store::Write& w) {
    ProjectRow row = requireRow(w.connection(), id);
    const auto held = documents.take(w.connection(), row);
    Document& doc = held->document;
    // A document in a legacy form changes as a whole when it is brought into the current
    // one: only then is the stored form kept, to log what that changed besides the entity.
    std::optional<Document> stored;
    if (legacy(doc)) {
      // Writing and parsing again gives a copy that shares nothing with `doc`, which the next line
      // changes in place.
      stored.emplace(Document::parse(doc.write()));
      normaliseDocument(doc, newUuid);
    }

    JsonTree events;
    std::string entityId;
    DocumentPatch patch;
    {
      const DocumentIndex index(doc);
      patch = operation(index, entityId);
      // The events are made while the index still describes the document before the patch.
      Json list = entityEvents(index, patch.json(), kind, events.GetAllocator());
      // RapidJSON's assignment moves the value. That works because the list was built with this
      // tree's own allocator; the cast selects the assignment of a value rather than of a whole
      // document.
      static_cast<Json&>(events) = list;  // moves
    }
    // When normalising changed nothing after all, the cheaper path by patch is taken.
    if (stored && !sameJson(stored->json(), doc.json())) {
      // The whole document changed form: it is written whole, what changed logged by diff.
      applyPatch(doc, patch.json());
      const std::int64_t at = nextStamp(&row);
      stamp(row, at);
      // The diff runs from the stored form to the final one, so it covers both the conversion and
      // the entity's change, and the patch is not logged separately.
      recordDiff(w.connection(), row.id, diffEntities(*stored, doc), at);
      documents.storeWhole(w.connection(), row, *held);
      store::projects::save(w.connection(), row);
    } else {
      writePatch(w.connection(), documents, row, *held, patch);
    }
    documents.keep(w, row, held);
    for (auto& event : events.GetArray()) {
      // Added after the write, because row.updatedAt has its new value only then.
      event.AddMember("timestamp", jsonString(row.updatedAt, events.GetAllocator()), events.GetAllocator());
      event.AddMember("projectId", jsonString(row.id, events.GetAllocator()), events.GetAllocator());
    }
    std::vector<std::string> texts;
    for (const auto& event : events.GetArray()) texts.push_back(writeJson(event));
    // The callback keeps finished strings, since the event tree ends with this function. `publish`
    // is held by reference and has to live until the commit; the callers pass the service's own
    // member.
    w.afterCommit([&publish, projectId = row.id, texts] {
      for (const auto& text : texts) publish(projectId, text);
    });
    // Looked up after the change, so the answer shows the entity as stored; after a deletion it is
    // null.
    const Json* entity = findEntity(doc, kind, entityId);
    JsonText out;
    out.beginObject().member("entityId", entityId).key("entity");
    if (entity != nullptr) {
      out.value(*entity);
    } else {
      out.null();
    }
    out.member("updated_at", row.updatedAt).key("events").value(events).endObject();
    return out.take();
  });
}

}  // namespace

std::string ProjectService::createEntity(std::string_view id, std::string_view kind, const Json& entity) {
  const EntityKind k = entityKind(kind);
  return changeEntity(db_, documents_, publish_, id, k, [&](const DocumentIndex& index, std::string& entityId) {
    // The new entity's id comes back through `entityId`, which changeEntity needs for its answer.
    return pelorant::createEntity(
        index, k, entity, [] { return newUuid(); }, entityId);
  });
}

std::string ProjectService::updateEntity(std::string_view id, std::string_view kind, std::string_view entityId,
                                         const Json& changes) {
  const EntityKind k = entityKind(kind);
  return changeEntity(db_, documents_, publish_, id, k, [&](const DocumentIndex& index, std::string& changedId) {
    changedId = std::string(entityId);
    // Merge keeps the data fields that the changes do not mention.
    return pelorant::updateEntity(index, k, entityId, changes, DataUpdate::Merge);
  });
}

std::string ProjectService::deleteEntity(std::string_view id, std::string_view kind, std::string_view entityId) {
  const EntityKind k = entityKind(kind);
  return changeEntity(db_, documents_, publish_, id, k, [&](const DocumentIndex& index, std::string& changedId) {
    changedId = std::string(entityId);
    return pelorant::deleteEntity(index, k, entityId);
  });
}

}  // namespace pelorant::service
