/*
 * Stores and fetches rows of the decision_trees table, always within one project except for
 * insert, which takes the project from the row. Both list and find pass their result rows to
 * readRow, which reads columns by position, so their SELECT lists and readRow must change
 * together.
 */
#include "store/trees.hpp"

namespace pelorant::store::trees {

namespace {

// Column 10, the tree data, exists only in find's query; withData must stay false for list, whose
// rows end at column 9.
TreeRow readRow(const Statement& s, bool withData) {
  TreeRow row;
  row.id = s.text(0);
  row.projectId = s.text(1);
  row.name = s.text(2);
  row.description = s.optionalText(3);
  row.generatedFrom = s.text(4);
  row.nodeCount = s.integer(5);
  row.edgeCount = s.integer(6);
  row.createdAt = s.text(7);
  row.updatedAt = s.text(8);
  row.createdMs = s.integer(9);
  if (withData) row.treeData = s.text(10);
  return row;
}

}  // namespace

std::vector<TreeRow> list(Connection& db, std::string_view projectId) {
  // Trees with the same created_ms are ordered by rowid, highest first, which keeps their order
  // fixed between calls.
  Statement s = db.prepare(
      "SELECT id, project_id, name, description, generated_from, node_count, edge_count, created_at, updated_at, "
      "created_ms FROM decision_trees WHERE project_id = ?1 ORDER BY created_ms DESC, rowid DESC");
  s.bind(1, projectId);
  std::vector<TreeRow> rows;
  while (s.step()) rows.push_back(readRow(s, false));
  return rows;
}

std::optional<TreeRow> find(Connection& db, std::string_view projectId, std::string_view treeId) {
  Statement s = db.prepare(
      "SELECT id, project_id, name, description, generated_from, node_count, edge_count, created_at, updated_at, "
      "created_ms, tree_data FROM decision_trees WHERE project_id = ?1 AND id = ?2");
  s.bind(1, projectId).bind(2, treeId);
  if (!s.step()) return std::nullopt;
  return readRow(s, true);
}

void insert(Connection& db, const TreeRow& row) {
  Statement s = db.prepare(
      "INSERT INTO decision_trees (id, project_id, name, description, tree_data, generated_from, node_count, "
      "edge_count, created_at, updated_at, created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  // The order follows the INSERT's column list, where tree_data comes before generated_from, not
  // the order readRow uses. A missing description is bound as NULL.
  s.bind(1, row.id)
      .bind(2, row.projectId)
      .bind(3, row.name)
      .bind(4, row.description)
      .bind(5, row.treeData)
      .bind(6, row.generatedFrom)
      .bind(7, row.nodeCount)
      .bind(8, row.edgeCount)
      .bind(9, row.createdAt)
      .bind(10, row.updatedAt)
      .bind(11, row.createdMs);
  s.run();
}

bool remove(Connection& db, std::string_view projectId, std::string_view treeId) {
  Statement s = db.prepare("DELETE FROM decision_trees WHERE project_id = ?1 AND id = ?2");
  s.bind(1, projectId).bind(2, treeId).run();
  // The count belongs to the latest write on the connection, so it is read before anything else
  // runs.
  return db.changes() > 0;
}

}  // namespace pelorant::store::trees
