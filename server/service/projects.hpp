#pragma once
// What the project requests mean: the records the UI lists, opens and saves, their sync
// state (dirty, last synced, changes since), the editor's edge changes, the replacement by
// a cloud copy, and the entity changes other programs make, which are announced as events
// to whoever follows the project.
//
// Answers are JSON text. Failures are RequestError (or EngineError for malformed documents).

#include "service/documents.hpp"
#include "store/database.hpp"
#include "support/json.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace pelorant::service {

/// The member `key` of a request body as a whole number of at least 0; nothing when it is
/// absent or null. Anything else is a bad request.
std::optional<std::int64_t> optionalCount(const Json& body, const char* key);

/// Announces one change event (JSON text) of a project to its followers.
using Publish = std::function<void(const std::string& projectId, std::string event)>;

class ProjectService {
 public:
  /// How long writes must pause before documents with many patches are written whole.
  static constexpr std::chrono::milliseconds kFoldWhenQuietFor{500};

  ProjectService(store::Database& db, Publish publish, DocumentLimits limits = {});

  /// The project list (records without their documents), most recently updated first;
  /// `dirty` restricts it to projects with (1) or without (0) unpushed changes.
  std::string list(std::optional<bool> dirty);
  /// One record with its document as an object.
  std::string get(std::string_view id);
  /// A new project from {name?, canvas_state?}; answers its record.
  std::string create(const Json& body);
  /// The editor's save: {name?, canvas_state?, expected_updated_at?}, the document laid over the
  /// stored one (members it omits are kept). Marks the project dirty unless nothing changed;
  /// announces nothing. With `expected_updated_at` it writes only when the project's updated_at
  /// is that instant, and otherwise throws a 409 "conflict" carrying the stored record.
  std::string update(std::string_view id, const Json& body);
  void remove(std::string_view id);

  /// The nodes, edges and screens changed at or after `since` (all of them when empty),
  /// and the ids of those deleted.
  std::string changesSince(std::string_view id, std::string_view since);
  /// Replaces (or creates) the project by its cloud copy {name, canvas_state, created_at,
  /// updated_at, expected_change_count?}, stored as given and clean; announces "state:changed".
  /// With `expected_change_count` (the change_count the caller read of the local project) it
  /// replaces an existing project only when no write happened since, and otherwise throws a
  /// 409 "conflict" carrying the stored record.
  std::string upsertFromCloud(std::string_view id, const Json& body);
  /// Marks the project synced now. With `pushedCount` (the change_count the push read before
  /// sending) it stays dirty when any write happened since, and the changes since the push's
  /// starting point are offered again from the new one; overlapping pushes each answer for
  /// their own counter. Without it, it stays dirty when the project changed after the latest
  /// changes read for a push (a save during the push), and those changes are offered again.
  std::string markSynced(std::string_view id, std::optional<std::int64_t> pushedCount = std::nullopt);

  /// The editor's edge change: any of sourceHandle, targetHandle, source, target and data
  /// (which replaces the edge's data). Announces nothing.
  std::string patchEdge(std::string_view id, std::string_view edgeId, const Json& body);
  std::string deleteEdge(std::string_view id, std::string_view edgeId);

  /// Changes made by other programs, one entity at a time; each announces its events.
  /// `kind` is "node", "edge" or "screen".
  std::string createEntity(std::string_view id, std::string_view kind, const Json& entity);
  std::string updateEntity(std::string_view id, std::string_view kind, std::string_view entityId, const Json& changes);
  std::string deleteEntity(std::string_view id, std::string_view kind, std::string_view entityId);

  /// Does the project exist.
  bool exists(std::string_view id);
  /// The stored document of a project (for the screen image path); throws when absent.
  std::string document(std::string_view id);

 private:
  store::Database& db_;
  Publish publish_;
  // Written only inside db_.write, which runs one write at a time.
  ProjectDocuments documents_;
  // Per project, the first change time not covered by the latest changes read since the
  // last mark-synced: what a push in progress has not seen.
  std::mutex unseenMutex_;
  std::unordered_map<std::string, std::int64_t> unseenFrom_;

  // Documents due to be written whole, and when the latest patch was stored: they are
  // written whole by folder_ once writes have paused for kFoldWhenQuietFor, so that no
  // request waits for it while an agent writes entity after entity.
  void patchStored(const std::string& projectId, bool foldDue);
  void foldWhenQuiet(std::stop_token stop);
  std::mutex foldMutex_;
  std::condition_variable_any foldWake_;
  std::set<std::string> foldDue_;
  std::chrono::steady_clock::time_point lastPatch_;
  std::jthread folder_;  // last: stopped and joined before the rest goes
};

}  // namespace pelorant::service
