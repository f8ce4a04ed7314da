// Durability: the server is killed with SIGKILL in the middle of a stream of writes; after a
// restart every write it had acknowledged is there and the database is intact.

#include "harness.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>

namespace pelorant::testing {
namespace {

std::string integrityCheck(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

TEST(Durability, EveryAcknowledgedWriteSurvivesAKillInTheMiddleOfWriting) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto server = std::make_unique<ServerProcess>(ServerSetup{.dataDir = data});
  const int port = server->port();
  const std::string counter = Api(port).createProject("Counter", R"({"nodes":[]})");

  // Two writers: one creates projects, one keeps rewriting a counter node. Each remembers
  // what the server acknowledged.
  std::mutex mutex;
  std::set<std::string> created;
  std::atomic<int> lastCount{-1};
  std::atomic<bool> stop{false};
  std::thread creator([&] {
    Api api(port);
    for (int i = 0; !stop; ++i) {
      const Reply reply = api.post("/api/projects", R"({"name":"P)" + std::to_string(i) +
                                                        R"(","canvas_state":{"nodes":[{"id":"n","type":"datapoint"}]}})");
      if (reply.status != 201) break;
      std::lock_guard lock(mutex);
      created.insert(str(reply.json(), "id"));
    }
  });
  std::thread counting([&] {
    Api api(port);
    for (int i = 0; !stop; ++i) {
      const Reply reply = api.put("/api/projects/" + counter,
                                  R"({"canvas_state":{"nodes":[{"id":"c","type":"datapoint","data":{"count":)" +
                                      std::to_string(i) + "}}]}}");
      if (reply.status != 200) break;
      lastCount = i;
    }
  });

  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return created.size() >= 40 && lastCount >= 40;
  }));
  server->stop(SIGKILL);
  stop = true;
  creator.join();
  counting.join();

  EXPECT_EQ(integrityCheck(data / "pelorant.db"), "ok");
  ServerProcess restarted({.dataDir = data});
  Api api(restarted.port());
  const JsonTree list = api.get("/api/projects").json();
  std::set<std::string> stored;
  for (const auto& entry : list.GetArray()) stored.emplace(view(entry["id"]));
  for (const auto& id : created) EXPECT_TRUE(stored.contains(id)) << "acknowledged project " << id << " is lost";
  const JsonTree project = api.get("/api/projects/" + counter).json();
  const int storedCount = project["canvas_state"]["nodes"][0]["data"]["count"].GetInt();
  // The write in flight when the server died may or may not have landed; none before it is lost.
  EXPECT_GE(storedCount, lastCount.load());
  EXPECT_LE(storedCount, lastCount.load() + 1);
  restarted.stop(SIGTERM);
  EXPECT_EQ(integrityCheck(data / "pelorant.db"), "ok");
}

}  // namespace
}  // namespace pelorant::testing
