// Project records over real HTTP: create, list, read, update, delete, and the errors of each.

#include "harness.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

// The hidden type "actor" matters to the test of partial documents, which leaves that member out
// and expects it to remain. The two nodes and the edge between them give the other tests something
// to count and compare.
constexpr const char* kDiagram =
    R"({"nodes":[{"id":"n1","type":"datapoint","position":{"x":10,"y":20},"data":{"label":"Email","type":"string"}},)"
    R"({"id":"n2","type":"component","position":{"x":300,"y":20},"data":{"label":"Form"}}],)"
    R"("edges":[{"id":"e1","source":"n1","target":"n2","type":"typed","data":{"edgeType":"flows-to"}}],)"
    R"("screens":[],"subviews":[],"hiddenNodeTypes":["actor"]})";

// GoogleTest builds a new fixture for each test, so each one talks to its own server. The tests
// that count projects rely on that server starting without any.
class ProjectsApi : public ::testing::Test {
 protected:
  ServerProcess server;
  // Must stay below server: members are initialised in the order of declaration, and the port is
  // read from the running process.
  Api api{server.port()};
};

TEST_F(ProjectsApi, CreateThenReadGivesTheRecordWithItsDocumentAsAnObject) {
  const Reply created = api.post("/api/projects", std::string(R"({"name":"Shop","canvas_state":)") + kDiagram + "}");
  ASSERT_EQ(created.status, 201) << created.body;
  const JsonTree record = created.json();
  const std::string id = str(record, "id");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(str(record, "name"), "Shop");
  // The flag is the number 1, not true; GetInt would not accept a JSON boolean. A new record
  // counts as dirty because it has never been synced.
  EXPECT_EQ(record["dirty"].GetInt(), 1);
  EXPECT_TRUE(record["last_synced_at"].IsNull());
  EXPECT_EQ(str(record, "created_at"), str(record, "updated_at"));
  EXPECT_TRUE(str(record, "updated_at").ends_with("Z"));

  const Reply read = api.get("/api/projects/" + id);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.header("Content-Type"), "application/json");
  const JsonTree again = read.json();
  // The assertion stops the test here if the document came back as text, before it is compared as
  // an object.
  ASSERT_TRUE(again["canvas_state"].IsObject());
  EXPECT_TRUE(sameJson(again["canvas_state"], parse(kDiagram))) << text(again["canvas_state"]);
}

TEST_F(ProjectsApi, ADocumentSentAsJsonTextIsStoredAsAnObject) {
  JsonTree body;
  body.SetObject();
  body.AddMember("name", "Text form", body.GetAllocator());
  // The whole document becomes one string value, which writeJson then escapes, so the server
  // receives text where it would otherwise get an object. The value is made with the allocator of
  // body, since RapidJSON values must not outlive the allocator that holds their memory.
  body.AddMember("canvas_state", jsonString(kDiagram, body.GetAllocator()), body.GetAllocator());
  const Reply created = api.post("/api/projects", writeJson(body));
  ASSERT_EQ(created.status, 201) << created.body;
  const JsonTree read = api.get("/api/projects/" + str(created.json(), "id")).json();
  ASSERT_TRUE(read["canvas_state"].IsObject());
  // Indexing by member works only if the server has parsed the text before answering.
  EXPECT_EQ(read["canvas_state"]["nodes"].Size(), 2u);
}

TEST_F(ProjectsApi, ANewProjectWithoutDocumentOrNameGetsTheDefaults) {
  const Reply created = api.post("/api/projects", "{}");
  ASSERT_EQ(created.status, 201) << created.body;
  const JsonTree record = created.json();
  EXPECT_EQ(str(record, "name"), "Untitled Project");
  // Comparing the text also fixes the order of the members and shows that every list is written
  // out empty rather than left out.
  EXPECT_EQ(text(record["canvas_state"]), R"({"nodes":[],"edges":[],"screens":[],"subviews":[],"hiddenNodeTypes":[]})");
}

TEST_F(ProjectsApi, TheListHoldsRecordsWithoutDocumentsMostRecentlyUpdatedFirst) {
  const std::string first = api.createProject("First", kDiagram);
  const std::string second = api.createProject("Second", kDiagram);
  // The rename is what puts the first project on top; by creation alone the second would lead the
  // list.
  ASSERT_EQ(api.put("/api/projects/" + first, R"({"name":"First, renamed"})").status, 200);

  const JsonTree list = api.get("/api/projects").json();
  ASSERT_TRUE(list.IsArray());
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(str(list[0], "id"), first);
  EXPECT_EQ(str(list[0], "name"), "First, renamed");
  EXPECT_EQ(str(list[1], "id"), second);
  for (const auto& entry : list.GetArray()) {
    // The list leaves the member out altogether; a null in its place would still be found and fail
    // here.
    EXPECT_EQ(member(entry, "canvas_state"), nullptr);
    // last_synced_at has to be present even though neither project was ever synced, so its null
    // must be written.
    for (const char* key : {"id", "name", "created_at", "updated_at", "dirty", "last_synced_at"}) {
      EXPECT_NE(member(entry, key), nullptr) << key;
    }
  }
}

TEST_F(ProjectsApi, UpdateAnswersTheStoredRecordWithALaterUpdatedAt) {
  const std::string id = api.createProject("Shop", kDiagram);
  // Clears the dirty flag, so that the 1 expected after the update can only come from the update
  // itself.
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  // Read after the sync mark, so that only the update lies between the two times compared.
  const std::string before = str(api.get("/api/projects/" + id).json(), "updated_at");

  const Reply updated = api.put("/api/projects/" + id, R"({"name":"Shop 2","canvas_state":{"nodes":[],"edges":[]}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  const JsonTree record = updated.json();
  // Comparing the texts compares the times, since both are UTC in one fixed-width form. The
  // comparison is strict: an update must get a later time even when it falls in the same
  // millisecond as the change before it.
  EXPECT_GT(str(record, "updated_at"), before);
  EXPECT_EQ(str(record, "name"), "Shop 2");
  EXPECT_EQ(record["dirty"].GetInt(), 1);
  EXPECT_EQ(record["canvas_state"]["nodes"].Size(), 0u);

  // A separate read shows that the answer was the stored record and not just an echo of the
  // request.
  const JsonTree read = api.get("/api/projects/" + id).json();
  EXPECT_EQ(str(read, "updated_at"), str(record, "updated_at"));
  EXPECT_EQ(read["canvas_state"]["nodes"].Size(), 0u);
}

TEST_F(ProjectsApi, APartialDocumentKeepsTheMembersItOmits) {
  const std::string id = api.createProject("Shop", kDiagram);
  // The automatic save sends no hiddenNodeTypes.
  const Reply updated = api.put(
      "/api/projects/" + id,
      R"({"name":"Shop","canvas_state":{"nodes":[{"id":"n3","type":"table","data":{"label":"Orders"}}],"edges":[],"screens":[],"subviews":[]}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  const JsonTree read = api.get("/api/projects/" + id).json();
  // The member missing from the request keeps the value it had in kDiagram.
  EXPECT_EQ(text(read["canvas_state"]["hiddenNodeTypes"]), R"(["actor"])");
  // A member that is sent replaces the stored one whole: n1 and n2 are gone and only n3 is left,
  // so lists are not merged by id.
  EXPECT_EQ(read["canvas_state"]["nodes"].Size(), 1u);
  EXPECT_EQ(str(read["canvas_state"]["nodes"][0], "id"), "n3");
}

TEST_F(ProjectsApi, AnUpdateThatChangesNothingLeavesTheProjectAsItWas) {
  const std::string id = api.createProject("Shop", kDiagram);
  // Starts from a clean flag, so that a needless write would show up as dirty 1.
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  const JsonTree before = api.get("/api/projects/" + id).json();
  const Reply same = api.put("/api/projects/" + id, std::string(R"({"name":"Shop","canvas_state":)") + kDiagram + "}");
  ASSERT_EQ(same.status, 200);
  // The old time must stay, because a new one would make the preconditions of other writers stale
  // for no reason.
  EXPECT_EQ(str(same.json(), "updated_at"), str(before, "updated_at"));
  EXPECT_EQ(same.json()["dirty"].GetInt(), 0);
}

TEST_F(ProjectsApi, AConditionalWriteHappensOnlyWhenTheProjectIsAsTheWriterLastSawIt) {
  const std::string id = api.createProject("Shop", kDiagram);
  const std::string project = "/api/projects/" + id;
  // Sends a document with a single node whose label tells the writes apart, together with the
  // updated_at the writer believes to be current.
  const auto put = [&](const std::string& expected, const std::string& label) {
    return api.put(project, R"({"name":"Shop","expected_updated_at":")" + expected +
                                R"(","canvas_state":{"nodes":[{"id":"n1","type":"datapoint","data":{"label":")" +
                                label + R"("}}]}})");
  };
  const std::string seen = str(api.get(project).json(), "updated_at");

  // Current: written, and the answer's updated_at is the next precondition.
  const Reply first = put(seen, "Mine");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string next = str(first.json(), "updated_at");
  EXPECT_GT(next, seen);

  // Another program changes a node in between: the writer's time is stale.
  ASSERT_EQ(api.patch(project + "/entities/nodes/n1", R"({"data":{"label":"Theirs"}})").status, 200);
  // Taken before the stale write, to be compared with both the conflict answer and a later read.
  const JsonTree stored = api.get(project).json();
  const Reply stale = put(next, "Lost?");
  ASSERT_EQ(stale.status, 409) << stale.body;
  const JsonTree conflict = stale.json();
  // Callers can tell a conflict by this code without reading the message.
  EXPECT_EQ(str(conflict, "code"), "conflict");
  EXPECT_NE(str(conflict, "error").find("nothing was saved"), std::string::npos) << stale.body;
  // The answer carries the record as it is stored, document included.
  EXPECT_TRUE(sameJson(conflict["project"], stored)) << stale.body;

  // Nothing was written: same document, same time, same state.
  EXPECT_TRUE(sameJson(api.get(project).json(), stored));
  // The lower bound is inclusive: the change of n1 is still listed when asked for with the
  // project's own updated_at. A client that passes the last time it saw may therefore get the same
  // change twice, but does not miss one made at that instant.
  EXPECT_EQ(api.get(project + "/changes?since=" + str(stored, "updated_at")).json()["nodes"].Size(), 1u);

  // With the stored time the write goes through; without a precondition it always does.
  ASSERT_EQ(put(str(stored, "updated_at"), "Merged").status, 200);
  // This body has neither a precondition nor a document, so it only renames the project.
  const Reply unconditional = api.put(project, R"({"name":"Renamed"})");
  ASSERT_EQ(unconditional.status, 200) << unconditional.body;
  EXPECT_EQ(str(unconditional.json(), "name"), "Renamed");
  // A precondition of a project that is not there is a plain 404.
  EXPECT_EQ(api.put("/api/projects/nope", R"({"expected_updated_at":")" + seen + R"("})").status, 404);
}

TEST_F(ProjectsApi, APreconditionIsComparedAsAnInstantWhateverItsZone) {
  // A project whose time came from the cloud, written with an offset.
  ASSERT_EQ(api.post("/api/projects/p1/upsert-from-cloud",
                     R"({"name":"P","canvas_state":{"nodes":[]},"updated_at":"2025-03-02T11:30:00+02:00"})")
                .status,
            200);
  struct Case {
    const char* expected;
    int status;
  };
  // The stored time 11:30 at +02:00 is 09:30 UTC. The second row shows the same digits but lies
  // two hours later, and the last row looks different but is equal. The matching row has to come
  // last, because its write succeeds and moves updated_at. It also shows that the refused rows
  // wrote nothing, as a moved time would make it fail too.
  const std::vector<Case> cases{
      {"2025-03-02T11:30:00.001+02:00", 409},  // a millisecond later
      {"2025-03-02T11:30:00Z", 409},           // the same clock reading in another zone
      {"2025-03-02T09:29:59.999Z", 409},       // a millisecond earlier
      {"2025-03-02T09:30:00.000Z", 200},       // the same instant in UTC
  };
  for (const auto& c : cases) {
    const Reply reply =
        api.put("/api/projects/p1", std::string(R"({"name":"Q","expected_updated_at":")") + c.expected + R"("})");
    EXPECT_EQ(reply.status, c.status) << c.expected << ": " << reply.body;
  }
  EXPECT_EQ(str(api.get("/api/projects/p1").json(), "name"), "Q");
}

TEST_F(ProjectsApi, DeleteRemovesTheProjectAndItsTrees) {
  const std::string id = api.createProject("Shop", kDiagram);
  // Gives the project a dependent record, so that the delete has more to deal with than the
  // project row.
  const Reply tree = api.post("/api/projects/" + id + "/decision-trees",
                              R"({"name":"T","treeData":{"nodes":[],"edges":[],"rootNodeId":""},"generatedFrom":{}})");
  ASSERT_EQ(tree.status, 201) << tree.body;
  EXPECT_EQ(api.del("/api/projects/" + id).status, 200);
  EXPECT_EQ(api.get("/api/projects/" + id).status, 404);
  // A missing project is reported as such, not as an empty list of trees.
  EXPECT_EQ(api.get("/api/projects/" + id + "/decision-trees").status, 404);
  EXPECT_EQ(api.get("/api/projects").json().Size(), 0u);
  // Deleting twice is not a silent success: the second call finds nothing and says so.
  EXPECT_EQ(api.del("/api/projects/" + id).status, 404);
}

// Every failure answers a status and {"error": message, "code"}, and changes nothing.
TEST_F(ProjectsApi, BadRequestsAreRefusedWithAClearErrorAndLoseNothing) {
  const std::string id = api.createProject("Shop", kDiagram);
  const std::string project = "/api/projects/" + id;
  // method, path and body are strings because the path of the existing project is known only at
  // run time.
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    const char* message;  // part of the error message
  };
  // Rows that use project name one that exists, so their refusal comes from the body alone. A
  // document sent as text is parsed and then held to the same rules as an object: nodes of 7
  // inside the text gets the same kind of message as a wrong type sent directly.
  const std::vector<Case> cases{
      {"unknown project read", "GET", "/api/projects/nope", "", 404, "Project not found"},
      {"unknown project update", "PUT", "/api/projects/nope", R"({"name":"x"})", 404, "Project not found"},
      {"unknown project delete", "DELETE", "/api/projects/nope", "", 404, "Project not found"},
      {"body that is not JSON", "PUT", project, R"({"name":)", 400, "not valid JSON"},
      {"empty body", "PUT", project, "", 400, "empty"},
      {"body that is a list", "PUT", project, "[1,2]", 400, "must be a JSON object"},
      {"name that is a number", "PUT", project, R"({"name":5})", 400, "name must be a string"},
      {"document that is a number", "PUT", project, R"({"canvas_state":5})", 400, "canvas_state"},
      {"document text that is not JSON", "PUT", project, R"({"canvas_state":"{nodes"})", 400, "canvas_state"},
      {"nodes that are not a list", "PUT", project, R"({"canvas_state":{"nodes":{"id":"n"}}})", 400,
       "nodes must be a list, not an object"},
      {"document text whose nodes are not a list", "PUT", project, R"({"canvas_state":"{\"nodes\":7}"})", 400,
       "nodes must be a list, not a number"},
      {"edges that are not a list", "PUT", project, R"({"canvas_state":{"edges":{}}})", 400, "edges must be a list"},
      {"precondition that is no time", "PUT", project, R"({"name":"x","expected_updated_at":"earlier"})", 400,
       "expected_updated_at must be an ISO 8601 timestamp"},
      {"precondition that is a number", "PUT", project, R"({"name":"x","expected_updated_at":1})", 400,
       "expected_updated_at"},
      {"create with a bad document", "POST", "/api/projects", R"({"canvas_state":[]})", 400, "canvas_state"},
      {"unknown dirty filter", "GET", "/api/projects?dirty=yes", "", 400, "dirty"},
      {"unknown path", "GET", "/api/nothing-here", "", 404, "Not found"},
  };
  for (const auto& c : cases) {
    // GET and DELETE carry no body here, so they are sent without a content type.
    const Reply reply = api.send(c.method, c.path, c.body, c.method == "GET" || c.method == "DELETE" ? "" : "application/json", {});
    // Expectations rather than assertions, so that one wrong row does not hide the results of
    // those after it.
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    const JsonTree error = reply.json();
    EXPECT_NE(str(error, "error").find(c.message), std::string::npos) << c.name << ": " << reply.body;
    EXPECT_FALSE(str(error, "code").empty()) << c.name;
  }
  // Checked once after all rows. Several refused bodies held a valid new name next to the bad
  // member, so a request applied in part would show here as a changed name.
  const JsonTree read = api.get(project).json();
  EXPECT_EQ(str(read, "name"), "Shop");
  EXPECT_TRUE(sameJson(read["canvas_state"], parse(kDiagram)));
}

// One damaged record never costs the whole save: what can be mended is, the rest is kept
// as it came and stays in its place through later writes of every kind.
TEST_F(ProjectsApi, ADocumentWithDamagedRecordsIsStoredWithThemMendedOrKeptAsTheyCame) {
  // Without an id the node cannot be addressed, so it is kept as it came, unknown members
  // included.
  constexpr const char* kUnusableNode = R"({"label":"no id","weird":[1,{"deep":true}]})";
  // This edge has an id but no source, and nothing in the record tells what the source should be.
  constexpr const char* kUnusableEdge = R"({"id":"e9","target":"n1"})";
  // Around the two unusable records stand three that can be mended: n1 lacks a type, n2 has a null
  // position, and the second edge lacks an id.
  const std::string damaged =
      std::string(R"({"nodes":[{"id":"n1","position":{"x":1,"y":2},"data":{"label":"Typeless"}},)") + kUnusableNode +
      R"(,{"id":"n2","type":"actor","position":null}],"edges":[)" + kUnusableEdge +
      R"(,{"source":"n1","target":"n2","type":"typed","data":{"edgeType":"flows-to"}}]})";
  // n1 becomes a datapoint and n2 moves to 0,0. A member that was missing is added at the end of
  // its record, while a null one is replaced where it stands; the texts are compared exactly, so
  // this order matters.
  const std::string expectedNodes =
      std::string(R"([{"id":"n1","position":{"x":1,"y":2},"data":{"label":"Typeless"},"type":"datapoint"},)") +
      kUnusableNode + R"(,{"id":"n2","type":"actor","position":{"x":0,"y":0}}])";
  // The missing id is built from the two ends: source n1 and target n2 give edge-n1-n2.
  const std::string expectedEdges = std::string("[") + kUnusableEdge +
                                    R"(,{"source":"n1","target":"n2","type":"typed","data":{"edgeType":"flows-to"},"id":"edge-n1-n2"}])";
  // Creating and updating must both mend documents in the same way, so each goes through the same
  // checks.
  for (const std::string method : {"POST", "PUT"}) {
    SCOPED_TRACE(method);
    std::string id;
    const std::string body = R"({"name":"Damaged","canvas_state":)" + damaged + "}";
    if (method == "POST") {
      const Reply created = api.post("/api/projects", body);
      ASSERT_EQ(created.status, 201) << created.body;
      id = str(created.json(), "id");
    } else {
      // The update starts from a sound document, so the damage can only arrive with the PUT.
      id = api.createProject("Damaged", kDiagram);
      const Reply updated = api.put("/api/projects/" + id, body);
      ASSERT_EQ(updated.status, 200) << updated.body;
    }
    const std::string project = "/api/projects/" + id;
    const JsonTree stored = api.get(project).json();
    EXPECT_EQ(text(stored["canvas_state"]["nodes"]), expectedNodes);
    EXPECT_EQ(text(stored["canvas_state"]["edges"]), expectedEdges);

    // Another program's entity change and the editor's edge change keep the set-aside records.
    const Reply added = api.post(project + "/entities/nodes", R"({"id":"n3","type":"table","position":{"x":5,"y":5}})");
    // Any 2xx status will do, since the point here is what the write does to the other records.
    ASSERT_EQ(added.status / 100, 2) << added.body;
    // Addresses the edge by its generated id, which works only if that id was stored with the
    // edge.
    const Reply patched = api.patch(project + "/edges/edge-n1-n2", R"({"data":{"edgeType":"flows-to","label":"x"}})");
    ASSERT_EQ(patched.status, 200) << patched.body;
    const std::string after = text(api.get(project).json()["canvas_state"]);
    // The text before and after pins the place of the node: behind the end of n1 and directly
    // before n2.
    EXPECT_NE(after.find(std::string("},") + kUnusableNode + ",{\"id\":\"n2\""), std::string::npos) << after;
    // The edge without a source must still be the first in the list, ahead of the one just
    // patched.
    EXPECT_NE(after.find(std::string("\"edges\":[") + kUnusableEdge + ","), std::string::npos) << after;
    EXPECT_NE(after.find("\"n3\""), std::string::npos) << after;
  }
}

TEST_F(ProjectsApi, AChangeOfOnlyASetAsideRecordIsStored) {
  const std::string id = api.createProject("Shop", R"({"nodes":[{"id":"a","type":"actor","position":{"x":0,"y":0}},{"v":1}]})");
  const std::string project = "/api/projects/" + id;
  const std::string before = str(api.get(project).json(), "updated_at");
  // Only the record without an id differs, from 1 to 2. A check for changes that looked at usable
  // nodes alone would take this for an update that changes nothing and drop it.
  const Reply updated = api.put(project, R"({"canvas_state":{"nodes":[{"id":"a","type":"actor","position":{"x":0,"y":0}},{"v":2}]}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  const JsonTree read = api.get(project).json();
  EXPECT_EQ(text(read["canvas_state"]["nodes"][1]), R"({"v":2})");
  EXPECT_NE(str(read, "updated_at"), before);
}

TEST_F(ProjectsApi, ProjectsSurviveARestartOfTheServer) {
  // Declared before both servers, so the directory outlives them.
  TempDir dir;
  std::string id;
  {
    // The inner block ends this server before the second one opens the same data directory.
    ServerProcess first({.dataDir = dir.path() / "data"});
    Api a(first.port());
    id = a.createProject("Kept", kDiagram);
    ASSERT_EQ(a.put("/api/projects/" + id, R"({"name":"Kept 2"})").status, 200);
  }
  ServerProcess second({.dataDir = dir.path() / "data"});
  Api b(second.port());
  const JsonTree read = b.get("/api/projects/" + id).json();
  // The new name shows that the later update survived too, and not just the creation.
  EXPECT_EQ(str(read, "name"), "Kept 2");
  EXPECT_EQ(read["canvas_state"]["nodes"].Size(), 2u);
}

}  // namespace
}  // namespace pelorant::testing
