#pragma once
// A thin C++ face over SQLite: connections with a cache of prepared statements, statements
// bound by position, and transactions that roll back unless committed. Every statement the
// server runs is prepared; values only ever reach SQL through bindings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pelorant::store {

/// A failure of the database, with SQLite's (extended) result code.
class StoreError : public std::runtime_error {
 public:
  StoreError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }
  /// The disk is full or the database may not grow.
  bool full() const noexcept;
  /// Another connection holds the lock longer than the busy timeout.
  bool busy() const noexcept;

 private:
  int code_;
};

/// One use of a cached prepared statement: bindings are cleared and the statement reset
/// when the use ends, so the next user starts clean.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding by position, from 1.
  Statement& bind(int at, std::string_view text);
  Statement& bind(int at, const std::string& text) { return bind(at, std::string_view(text)); }
  Statement& bind(int at, const char* text) { return bind(at, std::string_view(text)); }
  Statement& bind(int at, std::int64_t number);
  Statement& bind(int at, std::nullopt_t);
  Statement& bind(int at, const std::optional<std::string>& text);
  Statement& bindBlob(int at, std::span<const std::uint8_t> bytes);

  /// Advances to the next row; false when there is none (the statement is done).
  bool step();
  /// Runs a statement that returns no rows.
  void run();

  // Columns of the current row, from 0. Views stay valid until the next step.
  std::string_view text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;
  std::span<const std::uint8_t> blob(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  /// Opens (creating in ReadWrite mode) the database file. Throws StoreError.
  Connection(const std::filesystem::path& file, Mode mode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// The statement for `sql`, prepared once per connection and reused afterwards.
  Statement prepare(std::string_view sql);
  /// Runs a fixed script of several statements (migrations), each prepared in turn.
  void script(std::string_view sql);
  /// The text a single-value statement returns (PRAGMA answers), or empty.
  std::string single(std::string_view sql);
  /// Rows changed by the last statement.
  int changes() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

/// BEGIN IMMEDIATE ... COMMIT; rolled back when it ends without commit().
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool done_ = false;
};

/// Throws StoreError for a failed SQLite call on `db` (`rc` is its result code).
[[noreturn]] void throwStoreError(sqlite3* db, int rc, std::string_view doing);

}  // namespace pelorant::store
