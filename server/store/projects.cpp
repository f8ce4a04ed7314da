/*
 * Reads and writes projects, their documents and their change logs through a connection the caller
 * supplies. Nothing here begins or commits a transaction, so a caller that needs several of these
 * calls to succeed or fail together runs them inside one Database::write. A document is a base
 * text plus numbered patches, and the change log holds one row per entity with the time of its
 * change, not a history.
 */
#include "store/projects.hpp"

#include <array>

namespace pelorant::store {

namespace {

// A name's position is its ChangeKind value, since kindName indexes with it and kindOf casts back,
// so the order must match the enum. The names are also stored in the log, and kindOf throws on a
// stored name that is no longer listed.
constexpr std::array<std::string_view, 3> kKindNames{"node", "edge", "screen"};

std::string_view kindName(ChangeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

ChangeKind kindOf(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<ChangeKind>(i);
  }
  throw StoreError(1, "the change log holds an unknown kind \"" + std::string(name) + "\"");
}

// readRow fetches these columns by position, so a change to the list or its order must be made in
// both places. The trailing space separates the list from the FROM that is appended.
constexpr std::string_view kSelect =
    "SELECT id, name, created_at, updated_at, updated_ms, dirty, last_synced_at, thumbnail_url, change_count ";

ProjectRow readRow(const Statement& s) {
  ProjectRow row;
  row.id = s.text(0);
  row.name = s.text(1);
  row.createdAt = s.text(2);
  row.updatedAt = s.text(3);
  row.updatedMs = s.integer(4);
  row.dirty = s.integer(5) != 0;
  row.lastSyncedAt = s.optionalText(6);
  row.thumbnailUrl = s.optionalText(7);
  row.changeCount = s.integer(8);
  return row;
}

}  // namespace

namespace projects {

std::vector<ProjectRow> list(Connection& db, Filter filter) {
  static const std::string kColumns = std::string(kSelect) + "FROM projects ";
  // The id breaks ties between projects updated in the same millisecond, which keeps the order
  // stable between calls.
  static const std::string all = kColumns + "ORDER BY updated_ms DESC, id";
  static const std::string byDirty = kColumns + "WHERE dirty = ?1 ORDER BY updated_ms DESC, id";
  Statement s = db.prepare(filter == Filter::All ? all : byDirty);
  // The query for all projects has no parameter, so there is nothing to bind for it.
  if (filter != Filter::All) s.bind(1, std::int64_t{filter == Filter::Dirty ? 1 : 0});
  std::vector<ProjectRow> rows;
  while (s.step()) rows.push_back(readRow(s));
  return rows;
}

std::optional<ProjectRow> find(Connection& db, std::string_view id) {
  static const std::string query = std::string(kSelect) + "FROM projects WHERE id = ?1";
  Statement s = db.prepare(query);
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return readRow(s);
}

void save(Connection& db, const ProjectRow& row) {
  // Updating in place on a conflict keeps the existing row, whereas INSERT OR REPLACE would delete
  // it first and bring foreign key actions into play. All columns but the id are overwritten, so
  // the caller must pass a complete row.
  Statement s = db.prepare(
      "INSERT INTO projects (id, name, created_at, updated_at, updated_ms, dirty, last_synced_at, "
      "thumbnail_url, change_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, updated_at = "
      "excluded.updated_at, updated_ms = excluded.updated_ms, "
      "dirty = excluded.dirty, last_synced_at = excluded.last_synced_at, thumbnail_url = excluded.thumbnail_url, "
      "change_count = excluded.change_count");
  s.bind(1, row.id)
      .bind(2, row.name)
      .bind(3, row.createdAt)
      .bind(4, row.updatedAt)
      .bind(5, row.updatedMs)
      .bind(6, std::int64_t{row.dirty ? 1 : 0})
      .bind(7, row.lastSyncedAt)
      .bind(8, row.thumbnailUrl)
      .bind(9, row.changeCount);
  s.run();
}

bool remove(Connection& db, std::string_view id) {
  Statement s = db.prepare("DELETE FROM projects WHERE id = ?1");
  s.bind(1, id).run();
  // False means that no project had this id.
  return db.changes() > 0;
}

}  // namespace projects

namespace documents {

StoredDocument read(Connection& db, std::string_view projectId) {
  StoredDocument stored;
  {
    Statement s = db.prepare("SELECT canvas_state FROM project_documents WHERE project_id = ?1");
    s.bind(1, projectId);
    if (s.step()) stored.text = s.text(0);
  }
  // Patches come back in the order they were appended, so that a later one can be laid over the
  // result of those before it.
  Statement s = db.prepare("SELECT patch FROM document_patches WHERE project_id = ?1 ORDER BY seq");
  s.bind(1, projectId);
  while (s.step()) stored.patches.emplace_back(s.text(0));
  return stored;
}

void replace(Connection& db, std::string_view projectId, std::string_view text) {
  db.prepare(
        "INSERT INTO project_documents (project_id, canvas_state) VALUES (?1, ?2) "
        "ON CONFLICT (project_id) DO UPDATE SET canvas_state = excluded.canvas_state")
      .bind(1, projectId)
      .bind(2, text)
      .run();
  // The patches belonged to the old text; left behind, they would be read back as changes to the
  // new one. Both statements therefore need to be in the same transaction.
  db.prepare("DELETE FROM document_patches WHERE project_id = ?1").bind(1, projectId).run();
}

void append(Connection& db, std::string_view projectId, std::string_view patch) {
  // An aggregate without GROUP BY yields a row even when no patch exists, so coalesce turns the
  // null maximum into 0 and the first patch gets seq 1. After patches 1 to 3 the next is 4, and
  // after replace the count starts at 1 again.
  db.prepare(
        "INSERT INTO document_patches (project_id, seq, patch) "
        "SELECT ?1, coalesce(max(seq), 0) + 1, ?2 FROM document_patches WHERE project_id = ?1")
      .bind(1, projectId)
      .bind(2, patch)
      .run();
}

}  // namespace documents

namespace changes {

void record(Connection& db, std::string_view projectId, ChangeKind kind, std::string_view entityId, std::int64_t atMs,
            bool deleted) {
  // A repeated change overwrites the entity's row: a node edited twice and then deleted leaves one
  // row, with the time of the deletion and deleted set. Recording it again as not deleted clears
  // the flag.
  Statement s = db.prepare(
      "INSERT INTO entity_changes (project_id, kind, entity_id, changed_ms, deleted) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (project_id, kind, entity_id) DO UPDATE SET changed_ms = excluded.changed_ms, "
      "deleted = excluded.deleted");
  s.bind(1, projectId).bind(2, kindName(kind)).bind(3, entityId).bind(4, atMs).bind(5, std::int64_t{deleted ? 1 : 0});
  s.run();
}

std::vector<EntityChange> since(Connection& db, std::string_view projectId, std::int64_t sinceMs) {
  // The lower bound is inclusive, so a change in the same millisecond as sinceMs is offered again
  // and not missed.
  Statement s = db.prepare(
      "SELECT kind, entity_id, deleted FROM entity_changes WHERE project_id = ?1 AND changed_ms >= ?2 "
      "ORDER BY changed_ms, kind, entity_id");
  s.bind(1, projectId).bind(2, sinceMs);
  std::vector<EntityChange> out;
  while (s.step()) out.push_back({kindOf(s.text(0)), std::string(s.text(1)), s.integer(2) != 0});
  return out;
}

void restamp(Connection& db, std::string_view projectId, std::int64_t fromMs, std::int64_t toMs) {
  // The two-argument max keeps a time from moving backwards. With fromMs 100 and toMs 200, a
  // change at 150 moves to 200, one at 250 stays, and one at 90 is not touched.
  Statement s = db.prepare(
      "UPDATE entity_changes SET changed_ms = max(changed_ms, ?3) WHERE project_id = ?1 AND changed_ms >= ?2");
  s.bind(1, projectId).bind(2, fromMs).bind(3, toMs).run();
}

// Deletion marks go along with the other entries, so a later call to since no longer reports
// earlier deletions.
void clear(Connection& db, std::string_view projectId) {
  Statement s = db.prepare("DELETE FROM entity_changes WHERE project_id = ?1");
  s.bind(1, projectId).run();
}

}  // namespace changes

}  // namespace pelorant::store
