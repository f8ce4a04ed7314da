#pragma once
// Decision trees stored with their project.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::store {

struct TreeRow {
  std::string id;
  std::string projectId;
  std::string name;
  std::optional<std::string> description;
  std::string treeData;       // JSON text; empty when listed without it
  std::string generatedFrom;  // JSON text
  std::int64_t nodeCount = 0;
  std::int64_t edgeCount = 0;
  std::string createdAt;
  std::string updatedAt;
  std::int64_t createdMs = 0;
};

namespace trees {

/// The trees of a project, newest first, without their tree data.
std::vector<TreeRow> list(Connection& db, std::string_view projectId);
/// One tree of a project.
std::optional<TreeRow> find(Connection& db, std::string_view projectId, std::string_view treeId);
void insert(Connection& db, const TreeRow& row);
/// False when the project has no such tree.
bool remove(Connection& db, std::string_view projectId, std::string_view treeId);

}  // namespace trees

}  // namespace pelorant::store
