/*
 * Stores decision trees under a project and answers them as JSON text. Creating checks the body
 * before it touches the database, then keeps the tree and its origin as text in one row, with the
 * node and edge counts beside them so that a summary need not parse the tree. Each operation
 * checks the project in the same transaction as its own query, so a missing project and a missing
 * tree give different errors from one consistent state. An exception thrown inside a write
 * callback also rolls that write back.
 */
#include "service/trees.hpp"

#include "service/errors.hpp"
#include "service/ids.hpp"
#include "service/json_text.hpp"
#include "service/time.hpp"
#include "store/projects.hpp"
#include "store/trees.hpp"

namespace pelorant::service {

using store::TreeRow;

namespace {

void requireProject(store::Connection& db, std::string_view projectId) {
  if (!store::projects::find(db, projectId)) throw notFound("Project not found");
}

RequestError treeNotFound() { return notFound("Decision tree not found"); }

// Strips spaces, tabs and line ends from both sides; text made of nothing else becomes empty,
// which create relies on to refuse a blank name.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The returned reference points into treeData, so it is valid as long as the caller's JSON is.
const Json& requireList(const Json& treeData, const char* key) {
  const Json* list = member(treeData, key);
  if (list == nullptr || !list->IsArray()) throw badRequest(std::string("treeData.") + key + " must be a list");
  return *list;
}

void writeSummary(JsonText& out, const TreeRow& row) {
  JsonTree from;
  // The origin is stored as JSON text and is parsed here for two of its members. One that is
  // absent or not a string is written as null, so the summaries all have the same keys.
  parseJson(from, row.generatedFrom, "the stored generatedFrom");
  const Json* nodeId = member(from, "nodeId");
  const Json* nodeLabel = member(from, "nodeLabel");
  out.beginObject()
      .member("id", row.id)
      .member("projectId", row.projectId)
      .member("name", row.name)
      .member("description", row.description)
      .key("generatedFromNodeId");
  if (nodeId != nullptr && nodeId->IsString()) {
    out.string(view(*nodeId));
  } else {
    out.null();
  }
  out.key("generatedFromNodeLabel");
  if (nodeLabel != nullptr && nodeLabel->IsString()) {
    out.string(view(*nodeLabel));
  } else {
    out.null();
  }
  out.member("nodeCount", row.nodeCount)
      .member("edgeCount", row.edgeCount)
      .member("createdAt", row.createdAt)
      .member("updatedAt", row.updatedAt)
      .endObject();
}

std::string tree(const TreeRow& row) {
  JsonText out;
  // treeData and generatedFrom already hold JSON text, so they are inserted raw and not parsed
  // again. This relies on create storing well-formed JSON in both columns.
  out.beginObject()
      .member("id", row.id)
      .member("projectId", row.projectId)
      .member("name", row.name)
      .member("description", row.description)
      .key("treeData")
      .raw(row.treeData)
      .key("generatedFrom")
      .raw(row.generatedFrom)
      .member("nodeCount", row.nodeCount)
      .member("edgeCount", row.edgeCount)
      .member("createdAt", row.createdAt)
      .member("updatedAt", row.updatedAt)
      .endObject();
  return out.take();
}

}  // namespace

std::string TreeService::list(std::string_view projectId) {
  const auto rows = db_.read([&](store::Connection& c) {
    requireProject(c, projectId);
    return store::trees::list(c, projectId);
  });
  // The text is built after the read has ended, so the pooled connection is not held while stored
  // origins are parsed.
  JsonText out;
  out.beginArray();
  for (const auto& row : rows) writeSummary(out, row);
  out.endArray();
  return out.take();
}

std::string TreeService::get(std::string_view projectId, std::string_view treeId) {
  return tree(db_.read([&](store::Connection& c) {
    requireProject(c, projectId);
    auto row = store::trees::find(c, projectId, treeId);
    if (!row) throw treeNotFound();
    return std::move(*row);
  }));
}

std::string TreeService::create(std::string_view projectId, const Json& body) {
  if (!body.IsObject()) throw badRequest("The request body must be a JSON object");
  TreeRow row;
  const Json* name = member(body, "name");
  if (name == nullptr || !name->IsString() || trimmed(view(*name)).empty()) {
    throw badRequest("name is required and must be a non-empty string");
  }
  // The trimmed form is what gets stored: "  Plan " becomes "Plan".
  row.name = trimmed(view(*name));
  if (const Json* description = member(body, "description"); description != nullptr && !description->IsNull()) {
    if (!description->IsString()) throw badRequest("description must be a string");
    // An empty description counts the same as an absent or null one, and the row keeps its
    // default.
    if (description->GetStringLength() > 0) row.description = std::string(view(*description));
  }
  const Json* treeData = member(body, "treeData");
  if (treeData == nullptr || !treeData->IsObject()) throw badRequest("treeData must be an object with nodes and edges");
  // The counts are taken from the lists themselves, so a caller cannot supply numbers that
  // disagree with the tree.
  row.nodeCount = requireList(*treeData, "nodes").Size();
  row.edgeCount = requireList(*treeData, "edges").Size();
  if (const Json* root = member(*treeData, "rootNodeId"); root == nullptr || !root->IsString()) {
    throw badRequest("treeData.rootNodeId must be a string");
  }
  row.treeData = writeJson(*treeData);
  const Json* generatedFrom = member(body, "generatedFrom");
  if (generatedFrom != nullptr && !generatedFrom->IsNull() && !generatedFrom->IsObject()) {
    throw badRequest("generatedFrom must be an object");
  }
  // An absent or null origin is stored as an empty object, which keeps the column valid JSON for
  // both writeSummary and tree.
  row.generatedFrom = generatedFrom != nullptr && generatedFrom->IsObject() ? writeJson(*generatedFrom) : "{}";
  row.id = newUuid();
  row.projectId = std::string(projectId);
  row.createdMs = nowMs();
  // Both texts come from the single clock reading in createdMs, so number and texts name the same
  // instant.
  row.createdAt = row.updatedAt = formatTime(row.createdMs);
  db_.write([&](store::Write& w) {
    requireProject(w.connection(), projectId);
    store::trees::insert(w.connection(), row);
  });
  // Reached once the transaction has committed; a failed check or insert leaves through an
  // exception before this.
  return tree(row);
}

void TreeService::remove(std::string_view projectId, std::string_view treeId) {
  db_.write([&](store::Write& w) {
    requireProject(w.connection(), projectId);
    if (!store::trees::remove(w.connection(), projectId, treeId)) throw treeNotFound();
  });
}

}  // namespace pelorant::service
