// Every way of writing a project keeps it readable: what a write would leave stored must be
// readable again and savable again whole (nested at most 255 levels, so that the editor's
// {"canvas_state": ...} is at most 256; the whole record within the body limit). Each write
// path is tried at its limit, which it must accept and leave the project usable, and one
// past it, which it must refuse naming the limit, changing nothing.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pelorant::testing {
namespace {

// JSON nested `n` levels deep ("[[]]" for 2).
std::string deep(int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); }

// An object holding JSON nested `n` levels deep: n + 1 levels.
std::string dataNested(int n) { return R"({"x":)" + deep(n) + "}"; }

// A document whose node data is nested `n` levels deep: n + 4 levels (document, node list,
// node, data).
std::string documentNested(int n) {
  return R"({"nodes":[{"id":"a","type":"datapoint","position":{"x":0,"y":0},"data":)" + dataNested(n) +
         R"(}],"edges":[]})";
}

// A JSON string holding `json` as text.
std::string asText(const std::string& json) {
  JsonTree value;
  value.SetString(json.data(), static_cast<rapidjson::SizeType>(json.size()), value.GetAllocator());
  return writeJson(value);
}

using Write = std::function<Reply(Api&, const std::string& id, int n)>;

struct WritePath {
  const char* name;
  Write write;
  int atLimit;          // the largest n accepted
  const char* refusal;  // what the refusal of n = atLimit + 1 names
};

// Nesting: every document left stored is at most 255 levels deep.
const std::vector<WritePath>& depthPaths() {
  static const std::vector<WritePath> paths{
      // The body {"canvas_state": document} is n + 5 deep: its own limit of 256 comes first.
      {"save", [](Api& api, const std::string& id, int n) {
         return api.put("/api/projects/" + id, R"({"canvas_state":)" + documentNested(n) + "}");
       }, 251, "nested deeper than 256 levels"},
      {"save with the document as text", [](Api& api, const std::string& id, int n) {
         return api.put("/api/projects/" + id, R"({"canvas_state":)" + asText(documentNested(n)) + "}");
       }, 251, "more than the 255"},
      {"new project with the document as text", [](Api& api, const std::string&, int n) {
         return api.post("/api/projects", R"({"name":"New","canvas_state":)" + asText(documentNested(n)) + "}");
       }, 251, "more than the 255"},
      {"copy from the cloud", [](Api& api, const std::string& id, int n) {
         return api.post("/api/projects/" + id + "/upsert-from-cloud",
                         R"({"name":"Cloud","canvas_state":)" + asText(documentNested(n)) + "}");
       }, 251, "more than the 255"},
      {"node from another program", [](Api& api, const std::string& id, int n) {
         return api.post("/api/projects/" + id + "/entities/nodes",
                         R"({"id":"n","type":"datapoint","data":)" + dataNested(n) + "}");
       }, 251, "more than the 255"},
      {"node change from another program", [](Api& api, const std::string& id, int n) {
         return api.patch("/api/projects/" + id + "/entities/nodes/a", R"({"data":)" + dataNested(n) + "}");
       }, 251, "more than the 255"},
      {"edge from another program", [](Api& api, const std::string& id, int n) {
         return api.post("/api/projects/" + id + "/entities/edges",
                         R"({"id":"e","source":"a","target":"b","data":)" + dataNested(n) + "}");
       }, 251, "more than the 255"},
      {"edge change in the editor", [](Api& api, const std::string& id, int n) {
         return api.patch("/api/projects/" + id + "/edges/ab", R"({"data":)" + dataNested(n) + "}");
       }, 251, "more than the 255"},
      // A screen record holds the nesting directly: n + 3 levels (document, list, screen).
      {"screen from another program", [](Api& api, const std::string& id, int n) {
         return api.post("/api/projects/" + id + "/entities/screens", R"({"id":"s","name":"S","x":)" + deep(n) + "}");
       }, 252, "more than the 255"},
  };
  return paths;
}

// The project can be read, saved again whole as the editor saves it, have its changes listed
// and (when it has room to grow) be changed by another program.
void expectUsable(Api& api, const std::string& id, const std::string& label, bool roomToGrow = true) {
  const Reply read = api.get("/api/projects/" + id);
  ASSERT_EQ(read.status, 200) << label << ": " << read.body.substr(0, 300);
  const JsonTree project = read.json();
  const Reply saved = api.put("/api/projects/" + id, R"({"canvas_state":)" + text(project["canvas_state"]) + "}");
  EXPECT_EQ(saved.status, 200) << label << ": " << saved.body.substr(0, 300);
  EXPECT_EQ(api.get("/api/projects/" + id + "/changes?since=").status, 200) << label;
  if (!roomToGrow) return;
  const Reply changed = api.post("/api/projects/" + id + "/entities/nodes", R"({"type":"component"})");
  EXPECT_EQ(changed.status, 201) << label << ": " << changed.body.substr(0, 300);
}

TEST(WriteLimits, EveryWritePathKeepsTheDocumentWithinTheNestingThatCanBeReadBack) {
  ServerProcess server;
  Api api(server.port());
  for (const auto& path : depthPaths()) {
    const std::string atLimit = api.createProject("At the limit", kFlowDiagram);
    const Reply accepted = path.write(api, atLimit, path.atLimit);
    EXPECT_TRUE(accepted.status == 200 || accepted.status == 201) << path.name << ": " << accepted.body.substr(0, 300);
    const std::string written = path.name == std::string_view("new project with the document as text")
                                    ? str(accepted.json(), "id")
                                    : atLimit;
    expectUsable(api, written, path.name);

    const std::string pastLimit = api.createProject("Past the limit", kFlowDiagram);
    const std::size_t projects = api.get("/api/projects").json().Size();
    const std::string before = api.get("/api/projects/" + pastLimit).body;
    const Reply refused = path.write(api, pastLimit, path.atLimit + 1);
    EXPECT_EQ(refused.status, 400) << path.name << ": " << refused.body.substr(0, 300);
    EXPECT_NE(str(refused.json(), "error").find(path.refusal), std::string::npos) << path.name << ": " << refused.body;
    EXPECT_EQ(api.get("/api/projects/" + pastLimit).body, before) << path.name;
    EXPECT_EQ(api.get("/api/projects").json().Size(), projects) << path.name;
    expectUsable(api, pastLimit, path.name);
  }
}

TEST(WriteLimits, ADecisionTreeIsKeptWithinTheNestingThatCanBeReadBack) {
  ServerProcess server;
  Api api(server.port());
  const std::string id = api.createProject("Trees", kFlowDiagram);
  // The body is n + 2 levels deep; the tree is answered inside an object of the same depth.
  const auto tree = [&](int n) {
    return api.post("/api/projects/" + id + "/decision-trees",
                    R"({"name":"T","treeData":{"nodes":[],"edges":[],"rootNodeId":"r","x":)" + deep(n) + "}}");
  };
  const Reply accepted = tree(254);
  ASSERT_EQ(accepted.status, 201) << accepted.body.substr(0, 300);
  const Reply read = api.get("/api/projects/" + id + "/decision-trees/" + str(accepted.json(), "id"));
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.json()["treeData"]["x"].Size(), 1u);
  EXPECT_EQ(api.get("/api/projects/" + id + "/decision-trees").json().Size(), 1u);

  const Reply refused = tree(255);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(str(refused.json(), "error").find("nested deeper than 256 levels"), std::string::npos) << refused.body;
  EXPECT_EQ(api.get("/api/projects/" + id + "/decision-trees").json().Size(), 1u);
}

// The record as the editor saves it: {"name": ..., "canvas_state": ...}.
std::size_t recordSize(Api& api, const std::string& id) {
  const JsonTree project = api.get("/api/projects/" + id).json();
  return (R"({"name":)" + text(project["name"]) + R"(,"canvas_state":)" + text(project["canvas_state"]) + "}").size();
}

TEST(WriteLimits, EveryWritePathKeepsTheProjectWithinTheSizeThatCanBeSavedAgain) {
  constexpr std::size_t kLimit = 64 << 10;
  ServerProcess server{{.args = {"--max-body-bytes", std::to_string(kLimit)}}};
  Api api(server.port());
  const auto filler = [](std::size_t n) { return std::string(n, 'x'); };
  // Each writes `n` characters of text into the project. (A copy from the cloud is left out:
  // its body carries the whole record and more, so the body's own limit is the one it meets.)
  struct SizePath {
    const char* name;
    std::function<Reply(const std::string& id, std::size_t n)> write;
  };
  const std::vector<SizePath> paths{
      {"rename", [&](const std::string& id, std::size_t n) {
         return api.put("/api/projects/" + id, R"({"name":")" + filler(n) + R"("})");
       }},
      {"save", [&](const std::string& id, std::size_t n) {
         return api.put("/api/projects/" + id,
                        R"({"canvas_state":{"nodes":[{"id":"a","type":"datapoint","data":{"note":")" + filler(n) +
                            R"("}},{"id":"b","type":"component"}]}})");
       }},
      {"node from another program", [&](const std::string& id, std::size_t n) {
         return api.post("/api/projects/" + id + "/entities/nodes",
                         R"({"id":"n","type":"datapoint","data":{"note":")" + filler(n) + R"("}})");
       }},
      {"node change from another program", [&](const std::string& id, std::size_t n) {
         return api.patch("/api/projects/" + id + "/entities/nodes/b", R"({"data":{"note":")" + filler(n) + R"("}})");
       }},
      {"edge from another program", [&](const std::string& id, std::size_t n) {
         return api.post("/api/projects/" + id + "/entities/edges",
                         R"({"id":"e","source":"a","target":"b","data":{"note":")" + filler(n) + R"("}})");
       }},
      {"edge change in the editor", [&](const std::string& id, std::size_t n) {
         return api.patch("/api/projects/" + id + "/edges/ab", R"({"data":{"note":")" + filler(n) + R"("}})");
       }},
  };
  // A name long enough that a save's body (without it) fits where the record does not.
  const std::string name = "Size " + filler(200);
  for (const auto& path : paths) {
    // How large the record is for a small write: it grows by one byte per character.
    const std::string probe = api.createProject(name, kFlowDiagram);
    ASSERT_LT(path.write(probe, 100).status, 300) << path.name;
    const std::size_t atLimit = 100 + kLimit - recordSize(api, probe);

    const std::string full = api.createProject(name, kFlowDiagram);
    const Reply accepted = path.write(full, atLimit);
    EXPECT_LT(accepted.status, 300) << path.name << ": " << accepted.body.substr(0, 300);
    EXPECT_EQ(recordSize(api, full), kLimit) << path.name;
    expectUsable(api, full, path.name, false);

    const std::string over = api.createProject(name, kFlowDiagram);
    const std::string before = api.get("/api/projects/" + over).body;
    const Reply refused = path.write(over, atLimit + 1);
    EXPECT_EQ(refused.status, 400) << path.name << ": " << refused.body.substr(0, 300);
    EXPECT_NE(str(refused.json(), "error").find("more than the 64 KiB"), std::string::npos)
        << path.name << ": " << refused.body;
    EXPECT_EQ(api.get("/api/projects/" + over).body, before) << path.name;
  }
  // A new project's body is its record: the body limit itself holds it.
  const std::string body = R"({"name":")" + filler(kLimit) + R"("})";
  const Reply tooLarge = api.post("/api/projects", body);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_NE(str(tooLarge.json(), "error").find("64 KiB"), std::string::npos) << tooLarge.body;
}

}  // namespace
}  // namespace pelorant::testing
