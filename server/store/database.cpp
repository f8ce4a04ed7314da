/*
 * Opens the SQLite file, brings its schema up to date and manages the connections behind
 * Database::read and Database::write. The constructor sets up the writer, switches to write-ahead
 * logging and migrates before any reader can be opened. A read borrows a connection through Lease
 * and holds its transaction through Snapshot; since locals are destroyed in reverse order, the
 * transaction ends before the connection returns to the pool.
 */
#include "store/database.hpp"

#include <sqlite3.h>

#include <string>

namespace pelorant::store {

namespace {

// These settings, unlike the journal mode, belong to a connection and not to the file, so new
// readers need them as well as the writer.
void configure(Connection& connection) {
  connection.single("PRAGMA busy_timeout = 5000");
  connection.single("PRAGMA foreign_keys = ON");
  connection.single("PRAGMA synchronous = FULL");
}

}  // namespace

Database::Database(std::filesystem::path file) : file_(std::move(file)) {
  writer_ = std::make_unique<Connection>(file_, Connection::Mode::ReadWrite);
  configure(*writer_);
  // SQLite answers with the mode actually in force and may keep the old one without an error, so
  // the answer has to be compared.
  const std::string mode = writer_->single("PRAGMA journal_mode = WAL");
  if (mode != "wal") {
    throw StoreError(SQLITE_ERROR, "the database " + file_.string() + " cannot use write-ahead logging (journal mode " +
                                       mode + ")");
  }
  migrate();
}

Database::~Database() {
  std::lock_guard lock(writeMutex_);
  readers_.clear();
  // A last checkpoint folds the log into the file, so a closed database is one file.
  try {
    writer_->single("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const StoreError&) {
  }
  writer_.reset();
}

Database::Lease::Lease(Database& database) : db(database) {
  {
    std::lock_guard lock(db.poolMutex_);
    if (!db.readers_.empty()) {
      connection = std::move(db.readers_.back());
      db.readers_.pop_back();
      return;
    }
  }
  // Opened outside the pool lock, so a slow open does not hold up other reads. The pool has no cap
  // and grows to the largest number of simultaneous reads.
  connection = std::make_unique<Connection>(db.file_, Connection::Mode::ReadOnly);
  configure(*connection);
}

Database::Lease::~Lease() {
  std::lock_guard lock(db.poolMutex_);
  db.readers_.push_back(std::move(connection));
}

Database::Snapshot::Snapshot(Connection& c) : connection(c) { connection.prepare("BEGIN").run(); }

Database::Snapshot::~Snapshot() {
  try {
    connection.prepare("COMMIT").run();
  } catch (const StoreError&) {
    // Ending a read cannot lose anything; the next BEGIN reports a connection that is broken.
  }
}

int Database::schemaVersion() {
  std::lock_guard lock(writeMutex_);
  return std::stoi(writer_->single("PRAGMA user_version"));
}

void Database::migrate() {
  const auto known = migrations();
  const int latest = known.empty() ? 0 : known.back().version;
  const int current = std::stoi(writer_->single("PRAGMA user_version"));
  if (current > latest) {
    throw StoreError(SQLITE_ERROR, "the database " + file_.string() + " has schema version " + std::to_string(current) +
                                       ", newer than this desktop-server knows (" + std::to_string(latest) +
                                       "); use a newer desktop-server");
  }
  for (std::size_t i = 0; i < known.size(); ++i) {
    const Migration& migration = known[i];
    if (migration.version != static_cast<int>(i) + 1) {
      throw StoreError(SQLITE_INTERNAL, "migration " + std::string(migration.name) + " is out of sequence");
    }
    if (migration.version <= current) continue;
    // A script and its version number commit together, so a failure leaves the file at the last
    // finished version. From version 2 with 4 known, scripts 3 and 4 run in separate transactions.
    Transaction transaction(*writer_);
    writer_->script(migration.sql);
    // The version is a number from the table above, never outside input.
    writer_->script("PRAGMA user_version = " + std::to_string(migration.version));
    transaction.commit();
  }
}

}  // namespace pelorant::store
