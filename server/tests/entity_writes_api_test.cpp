// Entity changes from other programs are stored as they are made, many after each other: the
// document read back (at once, after a restart, after more changes) is the one they made, and
// a change that is refused leaves nothing behind for the next one.

#include "harness.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace pelorant::testing {
namespace {

// The nodes of a stored document, in order, each with its label.
std::vector<std::pair<std::string, std::string>> labels(const Json& document) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& node : document["nodes"].GetArray()) {
    out.emplace_back(str(node, "id"), node.HasMember("data") ? str(node["data"], "label") : "");
  }
  return out;
}

// How many patches are stored over the project's whole document, read from the file.
int storedPatches(const std::filesystem::path& file, const std::string& projectId) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM document_patches WHERE project_id = ?1", -1, &s, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(s, 1, projectId.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return count;
}

std::string documentOf(Api& api, const std::string& id) {
  const Reply read = api.get("/api/projects/" + id);
  EXPECT_EQ(read.status, 200) << read.body.substr(0, 300);
  return text(read.json()["canvas_state"]);
}

TEST(EntityWrites, ManyChangesReadBackTheSameAtOnceAfterARestartAndUnderLaterChanges) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto server = std::make_unique<ServerProcess>(ServerSetup{.dataDir = data});
  Api api(server->port());
  const std::string id = api.createProject("Agent", kFlowDiagram);
  const std::string nodes = "/api/projects/" + id + "/entities/nodes";

  // What the changes should leave, kept in order as the document keeps its nodes.
  std::vector<std::pair<std::string, std::string>> expected{{"a", "A"}, {"b", "B"}};
  const auto label = [&](const std::string& node, const std::string& value) {
    for (auto& [nodeId, nodeLabel] : expected) {
      if (nodeId == node) nodeLabel = value;
    }
  };
  // Enough changes that the document is written whole again in between: once when the
  // changes pause, once in the middle of them.
  for (int i = 0; i < 300; ++i) {
    if (i == 60) {
      // Many patches stored, and no change for a while: the document is written whole.
      ASSERT_GE(storedPatches(data / "pelorant.db", id), 64);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (storedPatches(data / "pelorant.db", id) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_EQ(storedPatches(data / "pelorant.db", id), 0);
    }
    const std::string n = "n" + std::to_string(i);
    const Reply created = api.post(nodes, R"({"id":")" + n + R"(","type":"datapoint","data":{"label":"N)" +
                                              std::to_string(i) + R"(","type":"string"}})");
    ASSERT_EQ(created.status, 201) << created.body;
    expected.emplace_back(n, "N" + std::to_string(i));
    const std::string earlier = "n" + std::to_string(i / 2);
    if (i % 3 == 0 && std::ranges::any_of(expected, [&](const auto& entry) { return entry.first == earlier; })) {
      ASSERT_EQ(api.patch(nodes + "/" + earlier, R"({"data":{"label":"U)" + std::to_string(i) + R"("}})").status, 200);
      label(earlier, "U" + std::to_string(i));
    }
    if (i % 5 == 4) {
      const std::string gone = "n" + std::to_string(i - 1);
      ASSERT_EQ(api.del(nodes + "/" + gone).status, 200);
      std::erase_if(expected, [&](const auto& entry) { return entry.first == gone; });
    }
    if (i == 70) {
      // The editor's own edge changes go the same way.
      ASSERT_EQ(api.patch("/api/projects/" + id + "/edges/ab", R"({"data":{"edgeType":"flows-to","note":"x"}})").status,
                200);
    }
  }
  // The ~370 changes after the pause came without one: the document was written whole among
  // them, so no more than 256 patches are stored.
  EXPECT_LE(storedPatches(data / "pelorant.db", id), 256);
  const std::string written = documentOf(api, id);
  EXPECT_EQ(labels(parse(written)), expected);
  EXPECT_EQ(str(parse(written)["edges"][0]["data"], "note"), "x");

  // A restarted server reads the same document, byte for byte, and changes it further.
  server.reset();
  server = std::make_unique<ServerProcess>(ServerSetup{.dataDir = data});
  Api again(server->port());
  EXPECT_EQ(documentOf(again, id), written);
  ASSERT_EQ(again.patch(nodes + "/a", R"({"data":{"label":"After"}})").status, 200);
  label("a", "After");
  ASSERT_EQ(again.post(nodes, R"({"id":"last","type":"datapoint","data":{"label":"Last"}})").status, 201);
  expected.emplace_back("last", "Last");
  EXPECT_EQ(labels(parse(documentOf(again, id))), expected);

  // The editor's save of what it read keeps it all, and a later change lands on top of it.
  const Reply saved = again.put("/api/projects/" + id, R"({"canvas_state":)" + documentOf(again, id) + "}");
  ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 300);
  ASSERT_EQ(again.del(nodes + "/b").status, 200);
  std::erase_if(expected, [](const auto& entry) { return entry.first == "b"; });
  const JsonTree changes = again.get("/api/projects/" + id + "/changes?since=").json();
  EXPECT_EQ(changes["nodes"].Size(), expected.size());
  EXPECT_EQ(labels(parse(documentOf(again, id))), expected);
}

TEST(EntityWrites, ARefusedChangeLeavesNothingBehindForTheNextOne) {
  constexpr std::size_t kLimit = 16 << 10;
  ServerProcess server{{.args = {"--max-body-bytes", std::to_string(kLimit)}}};
  Api api(server.port());
  const std::string id = api.createProject("Agent", kFlowDiagram);
  const std::string nodes = "/api/projects/" + id + "/entities/nodes";
  const std::string half(kLimit / 2, 'x');
  ASSERT_EQ(api.post(nodes, R"({"id":"first","type":"datapoint","data":{"note":")" + half + R"("}})").status, 201);

  // Each refusal comes after the document was changed in memory: too large, then too deep.
  const std::string& large = half;
  const Reply tooLarge = api.post(nodes, R"({"id":"large","type":"datapoint","data":{"note":")" + large + R"("}})");
  EXPECT_EQ(tooLarge.status, 400) << tooLarge.body.substr(0, 300);
  const std::string deep = std::string(252, '[') + std::string(252, ']');
  const Reply tooDeep = api.patch(nodes + "/a", R"({"data":{"x":)" + deep + "}}");
  EXPECT_EQ(tooDeep.status, 400) << tooDeep.body.substr(0, 300);

  ASSERT_EQ(api.post(nodes, R"({"id":"second","type":"datapoint"})").status, 201);
  // A save that changes something else writes the document whole.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"canvas_state":{"hiddenNodeTypes":["table"]}})").status, 200);
  const JsonTree document = parse(documentOf(api, id));
  std::vector<std::string> ids;
  for (const auto& [nodeId, label] : labels(document)) ids.push_back(nodeId);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "first", "second"}));
  EXPECT_FALSE(document["nodes"][0]["data"].HasMember("x"));
}

TEST(EntityWrites, AnotherProgramWritingTheDatabaseFileIsNotWrittenOver) {
  TempDir dir;
  const auto data = dir.path() / "data";
  ServerProcess server{{.dataDir = data}};
  Api api(server.port());
  const std::string id = api.createProject("Agent", kFlowDiagram);
  const std::string nodes = "/api/projects/" + id + "/entities/nodes";
  ASSERT_EQ(api.post(nodes, R"({"id":"first","type":"datapoint"})").status, 201);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "pelorant.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  const std::string sql =
      "BEGIN; DELETE FROM document_patches WHERE project_id = '" + id +
      "'; UPDATE project_documents SET canvas_state = "
      "'{\"nodes\":[{\"id\":\"theirs\",\"type\":\"datapoint\"}],\"edges\":[]}' WHERE project_id = '" +
      id + "'; COMMIT;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  ASSERT_EQ(api.post(nodes, R"({"id":"second","type":"datapoint"})").status, 201);
  // A save that changes something else writes the document whole.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"canvas_state":{"hiddenNodeTypes":["table"]}})").status, 200);
  std::vector<std::string> ids;
  for (const auto& [nodeId, label] : labels(parse(documentOf(api, id)))) ids.push_back(nodeId);
  EXPECT_EQ(ids, (std::vector<std::string>{"theirs", "second"}));
}

}  // namespace
}  // namespace pelorant::testing
