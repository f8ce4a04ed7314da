#pragma once
// The projects table, their documents, and the log of entity changes that the synchroniser
// reads.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::store {

struct ProjectRow {
  std::string id;
  std::string name;
  std::string createdAt;
  std::string updatedAt;
  std::int64_t updatedMs = 0;
  bool dirty = true;
  std::optional<std::string> lastSyncedAt;
  std::optional<std::string> thumbnailUrl;
  std::int64_t changeCount = 0;  // writes seen so far; every write adds one
};

namespace projects {

enum class Filter { All, Dirty, Clean };

/// Every project, most recently updated first, without its document.
std::vector<ProjectRow> list(Connection& db, Filter filter);
/// One project's record (its document is read with documents::read).
std::optional<ProjectRow> find(Connection& db, std::string_view id);
/// Writes every column of `row`: inserted when its id is new, replaced otherwise.
void save(Connection& db, const ProjectRow& row);
/// Deletes a project with its document, change log and decision trees; false when there was none.
bool remove(Connection& db, std::string_view id);

}  // namespace projects

/// A project's document as stored: the text last written whole and the patches written since,
/// to be applied over it in order.
struct StoredDocument {
  std::string text;
  std::vector<std::string> patches;
};

namespace documents {

/// The stored document of a project whose record exists (an empty text when it has none).
StoredDocument read(Connection& db, std::string_view projectId);
/// Stores `text` as the project's whole document; the patches written before it are dropped.
void replace(Connection& db, std::string_view projectId, std::string_view text);
/// Stores one more patch over the project's document.
void append(Connection& db, std::string_view projectId, std::string_view patch);

}  // namespace documents

enum class ChangeKind { Node, Edge, Screen };

struct EntityChange {
  ChangeKind kind;
  std::string entityId;
  bool deleted;
};

namespace changes {

/// Records that an entity changed (or was deleted) at `atMs`, replacing its earlier entry.
void record(Connection& db, std::string_view projectId, ChangeKind kind, std::string_view entityId, std::int64_t atMs,
            bool deleted);
/// The entities of a project whose latest change is at or after `sinceMs`.
std::vector<EntityChange> since(Connection& db, std::string_view projectId, std::int64_t sinceMs);
/// Moves the entries changed at or after `fromMs` to `toMs` at the earliest, so that a
/// starting point of `toMs` includes them again.
void restamp(Connection& db, std::string_view projectId, std::int64_t fromMs, std::int64_t toMs);
/// Forgets a project's log (its stored version has become the common starting point).
void clear(Connection& db, std::string_view projectId);

}  // namespace changes

}  // namespace pelorant::store
