// The database itself: its settings, its migrations, and what a failed write leaves behind
// when the disk is full, the file read-only or the lock held by another writer.

#include "store/database.hpp"
#include "store/projects.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace pelorant::testing {
namespace {

using store::Database;
using store::ProjectRow;

// Stores a project with its document.
void save(store::Connection& c, const std::string& id, const std::string& document) {
  // Both parts go through the caller's connection, so they are kept or rolled back together with
  // the caller's write.
  store::projects::save(c, ProjectRow{id, "Name " + id, "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z", 1, true,
                                      std::nullopt, std::nullopt});
  store::documents::replace(c, id, document);
}

TEST(Store, ANewDatabaseUsesTheWriteAheadLogFullSyncsAndTheLatestSchema) {
  TempDir dir;
  Database db(dir.path() / "p.db");
  // The version is the number of migrations applied, so adding one needs no change here.
  EXPECT_EQ(db.schemaVersion(), static_cast<int>(store::migrations().size()));
  // Asked on the writing connection because synchronous and foreign_keys belong to a connection,
  // not to the file; another connection could answer differently.
  const auto [mode, sync, keys] = db.write([](store::Write& w) {
    auto& c = w.connection();
    return std::make_tuple(c.single("PRAGMA journal_mode"), c.single("PRAGMA synchronous"),
                           c.single("PRAGMA foreign_keys"));
  });
  EXPECT_EQ(mode, "wal");
  EXPECT_EQ(sync, "2");  // FULL
  EXPECT_EQ(keys, "1");
}

TEST(Store, ReopeningKeepsTheDataAndDoesNotMigrateAgain) {
  TempDir dir;
  {
    Database db(dir.path() / "p.db");
    // The block closes the database, so the project has to come from the file when it is opened
    // again.
    db.write([](store::Write& w) { save(w.connection(), "a", "{}"); });
  }
  Database db(dir.path() / "p.db");
  EXPECT_EQ(db.schemaVersion(), static_cast<int>(store::migrations().size()));
  EXPECT_TRUE(db.read([](store::Connection& c) { return store::projects::find(c, "a").has_value(); }));
}

TEST(Store, ADatabaseOfANewerSchemaIsRefused) {
  TempDir dir;
  const auto file = dir.path() / "p.db";
  {
    Database db(file);
    // The version is kept in the file, so it is still 99 at the next opening, far above the number
    // of known migrations.
    db.write([](store::Write& w) { w.connection().script("PRAGMA user_version = 99"); });
  }
  try {
    // The constructor itself must throw, before anything can be read from or written to a layout
    // this program does not know.
    Database db(file);
    FAIL() << "a newer schema was opened";
  } catch (const store::StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

TEST(Store, ADatabaseOfTheFirstSchemaIsMigratedAndKeepsItsProjects) {
  TempDir dir;
  const auto file = dir.path() / "p.db";
  {
    // A database as the first release left it, with one project.
    store::Connection old(file, store::Connection::Mode::ReadWrite);
    // Runs only the first migration and sets the version by hand, so that Database finds one step
    // done and applies the rest.
    old.script(store::migrations()[0].sql);
    old.script("PRAGMA user_version = 1");
    // In this layout the document sits in a column of the project row, and the row has no change
    // count.
    old.script(
        "INSERT INTO projects (id, name, canvas_state, created_at, updated_at, updated_ms, dirty) "
        "VALUES ('old', 'Old', '{\"nodes\":[]}', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', 1, 0)");
  }
  // Opening the file runs the remaining migrations.
  Database db(file);
  EXPECT_EQ(db.schemaVersion(), static_cast<int>(store::migrations().size()));
  auto found = db.read([](store::Connection& c) { return store::projects::find(c, "old"); });
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->dirty);
  // Rows from before the count existed start at 0.
  EXPECT_EQ(found->changeCount, 0);
  // Saving and listing the migrated row shows that the new field can be written as well as read.
  found->changeCount = 7;
  db.write([&](store::Write& w) { store::projects::save(w.connection(), *found); });
  const auto listed =
      db.read([](store::Connection& c) { return store::projects::list(c, store::projects::Filter::All); });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].changeCount, 7);
  // The document now lives apart from the record, with no changes stored over it.
  const auto document = db.read([](store::Connection& c) { return store::documents::read(c, "old"); });
  EXPECT_EQ(document.text, R"({"nodes":[]})");
  EXPECT_TRUE(document.patches.empty());
}

TEST(Store, ADocumentIsItsWholeTextWithThePatchesSinceInOrderAndGoesWithItsProject) {
  TempDir dir;
  Database db(dir.path() / "p.db");
  db.write([](store::Write& w) {
    save(w.connection(), "a", "{}");
    save(w.connection(), "b", "{}");
    // The patches of the two projects are interleaved, so reading "a" must both leave out "x" and
    // keep 1 before 2. The texts are stored without being interpreted; "x" is not even JSON.
    store::documents::append(w.connection(), "a", "1");
    store::documents::append(w.connection(), "b", "x");
    store::documents::append(w.connection(), "a", "2");
  });
  auto a = db.read([](store::Connection& c) { return store::documents::read(c, "a"); });
  EXPECT_EQ(a.text, "{}");
  EXPECT_EQ(a.patches, (std::vector<std::string>{"1", "2"}));

  // Writing it whole drops the patches; deleting the project drops its document.
  db.write([](store::Write& w) {
    // Replacing comes before appending: it drops 1 and 2, and patch 3 then belongs to the new
    // text. The other way round, 3 would be dropped as well.
    store::documents::replace(w.connection(), "a", R"({"n":1})");
    store::documents::append(w.connection(), "a", "3");
    store::projects::remove(w.connection(), "b");
  });
  a = db.read([](store::Connection& c) { return store::documents::read(c, "a"); });
  EXPECT_EQ(a.text, R"({"n":1})");
  EXPECT_EQ(a.patches, (std::vector<std::string>{"3"}));
  // One document row remains for "a" and no patch row for "b", so the sum is 1 + 0.
  const auto left = db.read([](store::Connection& c) {
    return std::stoi(c.single("SELECT count(*) FROM project_documents")) +
           std::stoi(c.single("SELECT count(*) FROM document_patches WHERE project_id = 'b'"));
  });
  EXPECT_EQ(left, 1);
}

TEST(Store, AWriteThatThrowsIsRolledBack) {
  TempDir dir;
  Database db(dir.path() / "p.db");
  // The caller gets its own exception back, not one wrapped as a store error.
  EXPECT_THROW(db.write([](store::Write& w) {
    save(w.connection(), "a", "{}");
    throw std::runtime_error("changed my mind");
  }),
               std::runtime_error);
  EXPECT_FALSE(db.read([](store::Connection& c) { return store::projects::find(c, "a").has_value(); }));
}

// Each fault makes the next write fail; the write before it must be intact, the failed one
// must leave nothing behind, and once the fault is gone writing works again.
struct Fault {
  // Also used in the name of the test, where GoogleTest allows only letters, digits and
  // underscores.
  const char* name;
  // Injects the fault; answers what clears it.
  std::function<std::function<void()>(Database&, const std::filesystem::path&)> inject;
  // Tells whether the error is of the kind that this fault should cause, so a failure for another
  // reason does not pass.
  bool (*expected)(const store::StoreError&);
};

// GoogleTest finds this through the namespace of Fault; without it, a failing parameter would be
// printed as raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class StoreFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(StoreFaults, AFailedWriteLosesNothingThatWasCommitted) {
  const Fault& fault = GetParam();
  TempDir dir;
  const auto file = dir.path() / "p.db";
  Database db(file);
  // Committed before the fault is injected, so it is what the failed write must not touch.
  db.write([](store::Write& w) { save(w.connection(), "kept", R"({"nodes":[1]})"); });

  const auto clear = fault.inject(db, file);
  // Two MiB cannot fit into the free space of such a small file, so the write needs new pages and
  // runs into the page limit.
  const std::string big(2 << 20, 'x');
  try {
    // One write adds a project and overwrites another, so a rollback has to undo both kinds of
    // change.
    db.write([&](store::Write& w) {
      save(w.connection(), "lost", "{\"pad\":\"" + big + "\"}");
      save(w.connection(), "kept", R"({"nodes":[]})");
    });
    ADD_FAILURE() << fault.name << ": the write did not fail";
  } catch (const store::StoreError& e) {
    EXPECT_TRUE(fault.expected(e)) << fault.name << ": " << e.what();
  }
  clear();

  // Reads only after the fault is cleared, so the checks see what the file holds and not the
  // effect of the fault.
  db.read([&](store::Connection& c) {
    EXPECT_FALSE(store::projects::find(c, "lost").has_value()) << fault.name;
    const auto kept = store::projects::find(c, "kept");
    ASSERT_TRUE(kept) << fault.name;
    EXPECT_EQ(store::documents::read(c, "kept").text, R"({"nodes":[1]})") << fault.name;
  });
  db.write([](store::Write& w) { save(w.connection(), "after", "{}"); });
  // SQLite answers a single "ok" when it finds no damage in the file.
  EXPECT_EQ(db.write([](store::Write& w) { return w.connection().single("PRAGMA integrity_check"); }), "ok");
}

std::function<void()> diskFull(Database& db, const std::filesystem::path&) {
  db.write([](store::Write& w) {
    // With the limit at the present size the file cannot grow, which SQLite reports just like a
    // full disk. The limit belongs to the connection, so it is set through the one that does the
    // writing.
    const auto pages = w.connection().single("PRAGMA page_count");
    w.connection().script("PRAGMA max_page_count = " + pages);
  });
  // Raises the limit to 2^30 - 1 pages. The returned function refers to db, so it must be called
  // while the database is still open.
  return [&db] { db.write([](store::Write& w) { w.connection().script("PRAGMA max_page_count = 1073741823"); }); };
}

std::function<void()> lockHeld(Database& db, const std::filesystem::path& file) {
  // A short wait makes the blocked write fail after about 50 ms instead of holding up the test.
  db.write([](store::Write& w) { w.connection().single("PRAGMA busy_timeout = 50"); });
  sqlite3* other = nullptr;
  sqlite3_open(file.c_str(), &other);
  // IMMEDIATE takes the write lock at once, without waiting for a first change. In write-ahead
  // mode readers can go on meanwhile.
  sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  return [&db, other] {
    // The lock is released first, so that the write below does not run into it.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db.write([](store::Write& w) { w.connection().single("PRAGMA busy_timeout = 5000"); });
  };
}

// Each fault is paired with the one question its error must answer yes to: full for the page
// limit, busy for the held lock.
INSTANTIATE_TEST_SUITE_P(Injected, StoreFaults,
                         ::testing::Values(Fault{"disk_full", diskFull,
                                                 [](const store::StoreError& e) { return e.full(); }},
                                           Fault{"lock_held_by_another_writer", lockHeld,
                                                 [](const store::StoreError& e) { return e.busy(); }}),
                         [](const ::testing::TestParamInfo<Fault>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelorant::testing
