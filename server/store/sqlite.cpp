/*
 * Turns SQLite's C calls and result codes into C++ objects and exceptions. A Connection owns the
 * database handle and the prepared statements, and lends them out as short-lived Statement
 * objects, so a Connection must outlive its Statements and Transactions. The usual path is
 * prepare, bind, step, then reading columns, with a failed call ending in throwStoreError.
 * Transaction runs its BEGIN, COMMIT and ROLLBACK through the same statement cache.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

namespace pelorant::store {

// The low byte of an extended code is its primary code, so the mask makes variants match too: 517
// (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, which is SQLITE_BUSY.
bool StoreError::full() const noexcept { return (code_ & 0xff) == SQLITE_FULL; }
bool StoreError::busy() const noexcept { return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED; }

void throwStoreError(sqlite3* db, int rc, std::string_view doing) {
  std::string message(doing);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // With a handle, the extended code comes from the connection and rc is not used, so this must
  // run before another call on that connection replaces its error state.
  throw StoreError(db != nullptr ? sqlite3_extended_errcode(db) : rc, message);
}

namespace {

void check(sqlite3_stmt* stmt, int rc, std::string_view doing) {
  if (rc != SQLITE_OK) throwStoreError(sqlite3_db_handle(stmt), rc, doing);
}

// SQLite's bind and prepare calls take an int length, so 2147483647 bytes pass and one more throws
// instead of wrapping to a negative number.
int length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) throw StoreError(SQLITE_TOOBIG, "a value is too large to store");
  return static_cast<int>(size);
}

}  // namespace

// The reset ends the read or write the statement had open even if its rows were not read to the
// end; clearing the bindings frees SQLite's copies of the bound values.
Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int at, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before step.
  check(stmt_, sqlite3_bind_text(stmt_, at, text.data(), length(text.size()), SQLITE_TRANSIENT), "binding text");
  return *this;
}

Statement& Statement::bind(int at, std::int64_t number) {
  check(stmt_, sqlite3_bind_int64(stmt_, at, number), "binding a number");
  return *this;
}

Statement& Statement::bind(int at, std::nullopt_t) {
  check(stmt_, sqlite3_bind_null(stmt_, at), "binding null");
  return *this;
}

Statement& Statement::bind(int at, const std::optional<std::string>& text) {
  return text ? bind(at, std::string_view(*text)) : bind(at, std::nullopt);
}

Statement& Statement::bindBlob(int at, std::span<const std::uint8_t> bytes) {
  check(stmt_, sqlite3_bind_blob(stmt_, at, bytes.data(), length(bytes.size()), SQLITE_TRANSIENT), "binding bytes");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Everything but a row or the end throws, a busy database included, so callers never have to
  // tell an error from an empty result.
  throwStoreError(sqlite3_db_handle(stmt_), rc, "running a statement");
}

void Statement::run() {
  while (step()) {
  }
}

std::string_view Statement::text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (bytes == nullptr) return {};
  // The byte count is asked for after the text call, because that call may convert the value and
  // change its length; text with embedded zero bytes keeps its full size.
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return std::string(text(column));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::span<const std::uint8_t> Statement::blob(int column) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  if (bytes == nullptr) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Connection::Connection(const std::filesystem::path& file, Mode mode) {
  const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, so message and code are read from
    // it before it is closed. It must be closed here because the destructor does not run for a
    // constructor that throws.
    std::string message = "opening the database " + file.string() + ": " +
                          (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError(code, message);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
  // Statements are finalized first, since sqlite3_close_v2 keeps the database open while any of
  // them remain.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  // Equal SQL text gives the same underlying statement, so two uses of one text must not overlap:
  // the second would rebind and reset the first.
  if (const auto found = cache_.find(key); found != cache_.end()) return Statement(found->second);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), length(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) throwStoreError(db_, rc, "preparing a statement");
  cache_.emplace(std::move(key), stmt);
  return Statement(stmt);
}

void Connection::script(std::string_view sql) {
  const char* at = sql.data();
  const char* end = sql.data() + sql.size();
  while (at < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, at, static_cast<int>(end - at), &stmt, &tail);
    if (rc != SQLITE_OK) throwStoreError(db_, rc, "preparing a script statement");
    // SQLite compiles one statement per call and points tail just past it, which is where the next
    // round begins.
    at = tail;
    if (stmt == nullptr) continue;  // only blanks or comments were left
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // Finalized before the check, so a failing statement is not left behind when the throw leaves
    // the loop.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throwStoreError(db_, rc, "running a script statement");
  }
}

std::string Connection::single(std::string_view sql) {
  Statement statement = prepare(sql);
  if (!statement.step()) return {};
  return std::string(statement.text(0));
}

int Connection::changes() const { return sqlite3_changes(db_); }

Transaction::Transaction(Connection& connection) : connection_(connection) {
  // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not halfway
  // through the work.
  connection_.prepare("BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
  if (done_) return;
  // A destructor that lets an exception out ends the program, so a failed rollback is swallowed.
  try {
    connection_.prepare("ROLLBACK").run();
  } catch (const StoreError&) {
    // SQLite may already have rolled back on its own (after a full disk, for example).
  }
}

void Transaction::commit() {
  connection_.prepare("COMMIT").run();
  // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace pelorant::store
