// Decision trees stored with a project, over real HTTP.

#include "harness.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

// The expectations of the first test are read off this body: two nodes and one edge give nodeCount
// 2 and edgeCount 1, and generatedFrom gives "t1" and "Check". A change here has to be made there
// too.
constexpr const char* kTree =
    R"({"name":"Eligibility","description":"Who may order","treeData":{"nodes":[)"
    R"({"id":"dt-node-1","type":"start","label":"Start"},{"id":"dt-node-2","type":"outcome","label":"Complete","outcome":"success"}],)"
    R"("edges":[{"id":"dt-edge-1","source":"dt-node-1","target":"dt-node-2"}],"rootNodeId":"dt-node-1"},)"
    R"("generatedFrom":{"nodeId":"t1","nodeLabel":"Check","nodeType":"transform","traceDepth":2,"startPointNodeId":"a"}})";

// Members initialise in declaration order, and each needs the one before: the port comes from the
// running server, the project from the api, the path from the project id. GoogleTest builds a new
// fixture for every test, so each starts with no trees.
class TreesApi : public ::testing::Test {
 protected:
  ServerProcess server;
  Api api{server.port()};
  std::string project = api.createProject("Trees", "{}");
  std::string trees = "/api/projects/" + project + "/decision-trees";
};

TEST_F(TreesApi, CreateListReadAndDelete) {
  const Reply created = api.post(trees, kTree);
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = str(created.json(), "id");
  ASSERT_FALSE(id.empty());
  // Empty lists and an empty rootNodeId are accepted as long as the keys are present;
  // BadTreesAreRefused covers a missing root.
  const Reply second = api.post(trees, R"({"name":"Second","treeData":{"nodes":[],"edges":[],"rootNodeId":""},"generatedFrom":{}})");
  ASSERT_EQ(second.status, 201);

  const JsonTree list = api.get(trees).json();
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(str(list[0], "name"), "Second");  // newest first
  const Json& summary = list[1];
  EXPECT_EQ(str(summary, "id"), id);
  EXPECT_EQ(str(summary, "projectId"), project);
  EXPECT_EQ(str(summary, "description"), "Who may order");
  EXPECT_EQ(str(summary, "generatedFromNodeId"), "t1");
  EXPECT_EQ(str(summary, "generatedFromNodeLabel"), "Check");
  EXPECT_EQ(summary["nodeCount"].GetInt(), 2);
  EXPECT_EQ(summary["edgeCount"].GetInt(), 1);
  EXPECT_FALSE(str(summary, "createdAt").empty());
  EXPECT_FALSE(str(summary, "updatedAt").empty());
  // The list carries counts in place of the tree itself, which only the read of a single tree
  // returns.
  EXPECT_EQ(member(summary, "treeData"), nullptr);
  // "Second" was sent without a description, and the list must still hold the key, with null as
  // its value.
  EXPECT_TRUE(list[0]["description"].IsNull());

  const JsonTree tree = api.get(trees + "/" + id).json();
  const JsonTree sent = parse(kTree);
  EXPECT_TRUE(sameJson(tree["treeData"], sent["treeData"])) << text(tree["treeData"]);
  EXPECT_TRUE(sameJson(tree["generatedFrom"], sent["generatedFrom"]));
  EXPECT_EQ(str(tree, "name"), "Eligibility");
  EXPECT_EQ(str(tree, "projectId"), project);

  // The order matters: the read proves the tree is gone, the repeated delete must answer 404
  // rather than succeed again, and the list of one shows that "Second" was left alone.
  EXPECT_EQ(api.del(trees + "/" + id).status, 200);
  EXPECT_EQ(api.get(trees + "/" + id).status, 404);
  EXPECT_EQ(api.del(trees + "/" + id).status, 404);
  EXPECT_EQ(api.get(trees).json().Size(), 1u);
}

TEST_F(TreesApi, ATreeBelongsToItsProjectOnly) {
  const std::string id = str(api.post(trees, kTree).json(), "id");
  const std::string other = api.createProject("Other", "{}");
  // The id is a real one, so these 404s can come only from the project in the path. The last read
  // shows that the refused delete removed nothing.
  EXPECT_EQ(api.get("/api/projects/" + other + "/decision-trees/" + id).status, 404);
  EXPECT_EQ(api.del("/api/projects/" + other + "/decision-trees/" + id).status, 404);
  EXPECT_EQ(api.get("/api/projects/" + other + "/decision-trees").json().Size(), 0u);
  EXPECT_EQ(api.get(trees + "/" + id).status, 200);
}

TEST_F(TreesApi, BadTreesAreRefused) {
  struct Case {
    const char* name;
    std::string path, body;
    int status;
  };
  // Each body breaks one rule, so a wrong status points to that rule. Leaving out generatedFrom is
  // not an error; giving it as a list is.
  const std::vector<Case> cases{
      {"no name", trees, R"({"treeData":{"nodes":[],"edges":[],"rootNodeId":""}})", 400},
      {"blank name", trees, R"({"name":"  ","treeData":{"nodes":[],"edges":[],"rootNodeId":""}})", 400},
      {"no tree data", trees, R"({"name":"T"})", 400},
      {"nodes not a list", trees, R"({"name":"T","treeData":{"nodes":{},"edges":[],"rootNodeId":""}})", 400},
      {"no root", trees, R"({"name":"T","treeData":{"nodes":[],"edges":[]}})", 400},
      {"description a number", trees, R"({"name":"T","description":3,"treeData":{"nodes":[],"edges":[],"rootNodeId":""}})",
       400},
      {"generatedFrom a list", trees, R"({"name":"T","treeData":{"nodes":[],"edges":[],"rootNodeId":""},"generatedFrom":[]})",
       400},
      {"unknown project", "/api/projects/nope/decision-trees", kTree, 404},
  };
  for (const auto& c : cases) {
    const Reply reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  // A refusal must also store nothing, which the statuses alone would not show.
  EXPECT_EQ(api.get(trees).json().Size(), 0u);
  EXPECT_EQ(api.get("/api/projects/nope/decision-trees").status, 404);
}

}  // namespace
}  // namespace pelorant::testing
