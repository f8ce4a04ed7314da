#pragma once
// Decision trees stored with a project: listed as summaries, read whole, created, deleted.
// Answers are JSON text; failures are RequestError.

#include "store/database.hpp"
#include "support/json.hpp"

#include <string>
#include <string_view>

namespace pelorant::service {

class TreeService {
 public:
  explicit TreeService(store::Database& db) : db_(db) {}

  /// Summaries of the project's trees, newest first.
  std::string list(std::string_view projectId);
  std::string get(std::string_view projectId, std::string_view treeId);
  /// A new tree from {name, description?, treeData {nodes, edges, rootNodeId}, generatedFrom}.
  std::string create(std::string_view projectId, const Json& body);
  void remove(std::string_view projectId, std::string_view treeId);

 private:
  store::Database& db_;
};

}  // namespace pelorant::service
