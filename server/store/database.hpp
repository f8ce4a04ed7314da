#pragma once
// The server's database: one SQLite file in write-ahead-log mode with full syncs, brought
// to the current schema by numbered migrations when it opens. Writes are serialised through
// one connection, each in its own transaction; reads use a pool of read-only connections,
// which WAL lets run beside the writer.

#include "store/sqlite.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pelorant::store {

/// A write in progress: its connection, and work to run once it is committed (while later
/// writes still wait, so what follows a commit happens in commit order).
class Write {
 public:
  explicit Write(Connection& connection) : connection_(connection) {}
  Connection& connection() { return connection_; }
  void afterCommit(std::function<void()> work) { afterCommit_.push_back(std::move(work)); }

 private:
  friend class Database;
  Connection& connection_;
  std::vector<std::function<void()>> afterCommit_;
};

class Database {
 public:
  /// Opens or creates the database file (its folder must exist) and migrates it. Throws
  /// StoreError, also when the file was written by a newer schema than this build knows.
  explicit Database(std::filesystem::path file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Runs `work` with a read-only connection, inside one read transaction so that all it
  /// reads comes from the same committed state.
  template <typename Work>
  auto read(Work&& work) {
    Lease lease(*this);
    Snapshot snapshot(*lease.connection);
    return work(*lease.connection);
  }

  /// Runs `work` inside one transaction, committed when it returns and rolled back when it
  /// throws; then runs the work it queued with Write::afterCommit.
  template <typename Work>
  auto write(Work&& work) {
    std::lock_guard lock(writeMutex_);
    Write write(*writer_);
    Transaction transaction(*writer_);
    if constexpr (std::is_void_v<decltype(work(write))>) {
      work(write);
      transaction.commit();
      for (auto& after : write.afterCommit_) after();
    } else {
      auto result = work(write);
      transaction.commit();
      for (auto& after : write.afterCommit_) after();
      return result;
    }
  }

  /// The schema version the file is at.
  int schemaVersion();
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Lease {
    explicit Lease(Database& db);
    ~Lease();
    Database& db;
    std::unique_ptr<Connection> connection;
  };

  struct Snapshot {
    explicit Snapshot(Connection& c);
    ~Snapshot();
    Connection& connection;
  };

  void migrate();

  std::filesystem::path file_;
  std::unique_ptr<Connection> writer_;
  std::mutex writeMutex_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

/// The migrations this build knows: version n is the n-th script.
struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;
};
std::span<const Migration> migrations();

}  // namespace pelorant::store
