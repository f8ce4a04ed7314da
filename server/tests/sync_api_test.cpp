// The sync life cycle over real HTTP: dirty, mark-synced, changes since, the replacement by
// a cloud copy, and the editor's edge changes.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

namespace pelorant::testing {
namespace {

// The graph most tests start from: ab and bc chain a to b to c, so a save without c can leave out
// bc and keep ab. Edge ab carries handles, a type and a label, which gives the edge tests
// something to replace or lose. The text is pasted as it is into request bodies as the value of
// canvas_state, so it has to stay one complete JSON object.
constexpr const char* kDiagram =
    R"({"nodes":[{"id":"a","type":"datapoint","data":{"label":"A"}},{"id":"b","type":"component","data":{"label":"B"}},)"
    R"({"id":"c","type":"table","data":{"label":"C"}}],)"
    R"("edges":[{"id":"ab","source":"a","target":"b","type":"typed","sourceHandle":"source-right","targetHandle":"target-left",)"
    R"("data":{"edgeType":"flows-to","label":"sends"}},{"id":"bc","source":"b","target":"c","data":{"edgeType":"flows-to"}}],)"
    R"("screens":[{"id":"s1","name":"Home","regions":[]}],"hiddenNodeTypes":[]})";

// Takes lists of plain strings as well as lists of objects with an id, so one helper serves
// projects, changed entities and deletions. Sorting makes the result independent of the server's
// order, which means expected lists have to be written in ascending order. Duplicates are kept, so
// an id listed twice fails the comparison.
std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list.GetArray()) out.emplace_back(item.IsString() ? view(item) : stringOr(item, "id", {}));
  std::sort(out.begin(), out.end());
  return out;
}

using Ids = std::vector<std::string>;

// Asks the server afresh at each call, so a test can compare the dirty projects before and after a
// step.
std::vector<std::string> dirtyIds(Api& api) {
  const JsonTree list = api.get("/api/projects?dirty=1").json();
  return ids(list);
}

// Googletest builds a new fixture for each test, so each has a server process of its own. The
// exact comparisons of project lists count on this: they expect no projects but those the test
// itself made.
class SyncApi : public ::testing::Test {
 protected:
  // Has to stay above the client: members are initialised in the order they are declared, and api
  // needs the port of a server that already exists.
  ServerProcess server;
  Api api{server.port()};
};

TEST_F(SyncApi, DirtySyncedAndChangedThroughTheLifeCycle) {
  const std::string id = api.createProject("Shop", kDiagram);
  const std::string other = api.createProject("Other", kDiagram);
  // A project starts out dirty. The server picks the ids, so min and max put the two in the sorted
  // order that ids() returns.
  EXPECT_EQ(dirtyIds(api), (Ids{std::min(id, other), std::max(id, other)}));

  // Marked synced: clean, with the time in UTC ending in "Z".
  const Reply synced = api.post("/api/projects/" + id + "/mark-synced", "");
  ASSERT_EQ(synced.status, 200) << synced.body;
  const JsonTree record = api.get("/api/projects/" + id).json();
  EXPECT_EQ(record["dirty"].GetInt(), 0);
  const std::string since = str(record, "last_synced_at");
  // The exact shape matters beyond looks: the fixed width lets two times be compared as text
  // further down, and the "Z" in place of an offset leaves no plus sign that would need encoding
  // when the value is put into a query.
  EXPECT_TRUE(std::regex_match(since, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << since;
  // Marking one project leaves the other dirty, and dirty=0 answers the complement of dirty=1.
  EXPECT_EQ(dirtyIds(api), Ids{other});
  const JsonTree clean = api.get("/api/projects?dirty=0").json();
  EXPECT_EQ(ids(clean), Ids{id});

  // Nothing changed since: empty lists.
  JsonTree changes = api.get("/api/projects/" + id + "/changes?since=" + since).json();
  // The lists have to be present even when there is nothing in them. The ASSERT comes first
  // because Size() may only be asked of an array.
  for (const char* key : {"nodes", "edges", "screens", "deletedNodes", "deletedEdges", "deletedScreens"}) {
    ASSERT_TRUE(changes[key].IsArray()) << key;
    EXPECT_EQ(changes[key].Size(), 0u) << key;
  }

  // An editor save that changes a node, deletes one (with its edge) and adds a screen.
  const Reply saved = api.put(
      "/api/projects/" + id,
      R"({"name":"Shop","canvas_state":{"nodes":[{"id":"a","type":"datapoint","data":{"label":"A2"}},)"
      R"({"id":"b","type":"component","data":{"label":"B"}}],)"
      R"("edges":[{"id":"ab","source":"a","target":"b","type":"typed","sourceHandle":"source-right","targetHandle":"target-left",)"
      R"("data":{"edgeType":"flows-to","label":"sends"}}],)"
      R"("screens":[{"id":"s1","name":"Home","regions":[]},{"id":"s2","name":"Cart"}],"subviews":[]}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(dirtyIds(api), (Ids{std::min(id, other), std::max(id, other)}));

  // The save sent b, ab and s1 again just as they were, and they are not listed: an entity counts
  // as changed by its content, not by being part of a save. Node a is listed for its new label and
  // s2 for being new, while c and bc are deletions because the save left them out.
  changes = api.get("/api/projects/" + id + "/changes?since=" + since).json();
  EXPECT_EQ(ids(changes["nodes"]), Ids{"a"});
  EXPECT_EQ(str(changes["nodes"][0]["data"], "label"), "A2");
  EXPECT_EQ(ids(changes["edges"]), Ids{});
  EXPECT_EQ(ids(changes["screens"]), Ids{"s2"});
  EXPECT_EQ(ids(changes["deletedNodes"]), Ids{"c"});
  EXPECT_EQ(ids(changes["deletedEdges"]), Ids{"bc"});
  EXPECT_EQ(ids(changes["deletedScreens"]), Ids{});

  // Synced again: the next changes start from there.
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  const std::string later = str(api.get("/api/projects/" + id).json(), "last_synced_at");
  // Times of this fixed format sort as text in the order of time. Equality is allowed because both
  // marks can fall within the same millisecond.
  EXPECT_GE(later, since);
  changes = api.get("/api/projects/" + id + "/changes?since=" + later).json();
  // The sizes are unsigned, so the sum is zero only when the three lists are empty.
  EXPECT_EQ(changes["nodes"].Size() + changes["deletedNodes"].Size() + changes["screens"].Size(), 0u);
}

// The changes describe where an entity stands now, not each step it took. If a deletion stayed on
// record after the entity came back, whoever applies the lists could remove a node that exists
// again.
TEST_F(SyncApi, ADeletedEntityThatComesBackIsAChangeNotADeletion) {
  const std::string id = api.createProject("Shop", kDiagram);
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  const std::string since = str(api.get("/api/projects/" + id).json(), "last_synced_at");
  // Present but empty lists delete all nodes and edges; this makes the deletions that the next
  // save has to undo.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"canvas_state":{"nodes":[],"edges":[]}})").status, 200);
  ASSERT_EQ(api.put("/api/projects/" + id, std::string(R"({"canvas_state":)") + kDiagram + "}").status, 200);
  const JsonTree changes = api.get("/api/projects/" + id + "/changes?since=" + since).json();
  // The nodes are back with the content they had when the project was marked synced, and still
  // they count as changed: the way through deletion is enough.
  EXPECT_EQ(ids(changes["nodes"]), (Ids{"a", "b", "c"}));
  EXPECT_EQ(ids(changes["deletedNodes"]), Ids{});
  EXPECT_EQ(ids(changes["deletedEdges"]), Ids{});
}

// Plays the push without a counter: mark-synced gets an empty body, so the server has to tell from
// the earlier read of the changes which writes the push could have seen.
TEST_F(SyncApi, ASaveDuringAPushIsNeitherLostNorMarkedSynced) {
  const std::string id = api.createProject("Shop", kDiagram);
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  // Node a loses its data here, which makes it the one changed node that the push is going to
  // carry.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"canvas_state":{"nodes":[{"id":"a","type":"datapoint"}]}})").status, 200);
  const std::string since = str(api.get("/api/projects/" + id).json(), "last_synced_at");

  // The push reads the changes, and while it sends them the editor saves again.
  const JsonTree pushed = api.get("/api/projects/" + id + "/changes?since=" + since).json();
  EXPECT_EQ(ids(pushed["nodes"]), Ids{"a"});
  // Node a is sent again unchanged and z is new, so z is the only node the push has not seen.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"canvas_state":{"nodes":[{"id":"a","type":"datapoint"},{"id":"z","type":"table"}]}})").status,
            200);
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);

  const JsonTree record = api.get("/api/projects/" + id).json();
  // The mark is answered with 200 although the project stays dirty, so the status alone does not
  // tell a caller that everything was synced.
  EXPECT_EQ(record["dirty"].GetInt(), 1);
  const JsonTree next = api.get("/api/projects/" + id + "/changes?since=" + str(record, "last_synced_at")).json();
  // The mark moved last_synced_at far enough to cover a, which was pushed, but not z, which was
  // saved after the read. Moving it too far would lose z, and not moving it would offer a again.
  EXPECT_EQ(ids(next["nodes"]), Ids{"z"});

  // The next push, with nothing saved meanwhile, leaves it clean.
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  // This mark rests on the changes read just above, which did include z, so nothing is left over.
  EXPECT_EQ(api.get("/api/projects/" + id).json()["dirty"].GetInt(), 0);
}

// Leaving out since is not an error but means from the beginning: the answer holds the whole
// project in the same lists as an incremental one.
TEST_F(SyncApi, ChangesWithoutAStartingPointListEverything) {
  const std::string id = api.createProject("Shop", kDiagram);
  const JsonTree changes = api.get("/api/projects/" + id + "/changes").json();
  EXPECT_EQ(ids(changes["nodes"]), (Ids{"a", "b", "c"}));
  EXPECT_EQ(ids(changes["edges"]), (Ids{"ab", "bc"}));
  EXPECT_EQ(ids(changes["screens"]), Ids{"s1"});
}

TEST_F(SyncApi, ChangesRefuseAStartingPointThatIsNoTime) {
  const std::string id = api.createProject("Shop", kDiagram);
  // Refused rather than treated as no starting point, which would quietly answer with the whole
  // project.
  const Reply reply = api.get("/api/projects/" + id + "/changes?since=yesterday");
  EXPECT_EQ(reply.status, 400);
  EXPECT_NE(str(reply.json(), "error").find("ISO 8601"), std::string::npos);
  // The time is well formed here, so the 404 can only be about the project.
  EXPECT_EQ(api.get("/api/projects/nope/changes?since=2026-01-01T00:00:00.000Z").status, 404);
}

TEST_F(SyncApi, ACloudCopyIsStoredAsGivenAndClean) {
  // This project is dirty from its creation, so finding it clean further down shows that the cloud
  // copy cleared it.
  const std::string id = api.createProject("Local", kDiagram);
  // A project the cloud has and this machine does not yet.
  const Reply pulled = api.post("/api/projects/cloud-1/upsert-from-cloud",
                                R"({"name":"From cloud","canvas_state":"{\"nodes\":[{\"id\":\"x\",\"type\":\"actor\"}],\"edges\":[]}",)"
                                R"("created_at":"2025-03-01T10:00:00.000Z","updated_at":"2025-03-02T11:30:00+02:00"})");
  // This copy sent canvas_state as a string holding JSON, while the next one sends it as an
  // object. Both forms are accepted.
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  // And a newer cloud copy of a local project.
  const Reply replaced = api.post("/api/projects/" + id + "/upsert-from-cloud",
                                  R"({"name":"Cloud name","canvas_state":{"nodes":[],"edges":[]},)"
                                  R"("created_at":"2025-01-01T00:00:00.000Z","updated_at":"2099-01-01T00:00:00.000Z"})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;

  const JsonTree cloud = api.get("/api/projects/cloud-1").json();
  EXPECT_EQ(str(cloud, "name"), "From cloud");
  EXPECT_EQ(str(cloud, "created_at"), "2025-03-01T10:00:00.000Z");
  // The time keeps the offset it came with; it is not rewritten into UTC or into the server's own
  // format.
  EXPECT_EQ(str(cloud, "updated_at"), "2025-03-02T11:30:00+02:00");
  EXPECT_EQ(cloud["dirty"].GetInt(), 0);
  // The canvas sent as a string comes back as a parsed object, with its one node.
  EXPECT_EQ(cloud["canvas_state"]["nodes"].Size(), 1u);
  const JsonTree local = api.get("/api/projects/" + id).json();
  EXPECT_EQ(str(local, "name"), "Cloud name");
  EXPECT_EQ(local["dirty"].GetInt(), 0);
  // Storing a cloud copy counts as a sync, so later changes have a starting point without a call
  // of mark-synced.
  EXPECT_FALSE(local["last_synced_at"].IsNull());
  EXPECT_EQ(dirtyIds(api), Ids{});

  // A local edit after the pull: dirty again, and updated_at moves past the cloud's time.
  const Reply edited = api.put("/api/projects/" + id, R"({"canvas_state":{"nodes":[{"id":"n","type":"table"}]}})");
  ASSERT_EQ(edited.status, 200);
  // The cloud's time lies far ahead of the clock. Taking the clock's time for the edit would make
  // it look older than the copy it was made on, so the new time has to come after the stored one.
  EXPECT_GT(str(edited.json(), "updated_at"), std::string("2099-01-01T00:00:00.000Z"));
  const JsonTree changes =
      api.get("/api/projects/" + id + "/changes?since=" + str(local, "last_synced_at")).json();
  EXPECT_EQ(ids(changes["nodes"]), Ids{"n"});
  // Nodes a, b and c went away with the cloud copy, not through a local edit. Reporting them as
  // deleted here would send the cloud its own change back as a local one.
  EXPECT_EQ(ids(changes["deletedNodes"]), Ids{});
}

TEST_F(SyncApi, ABadCloudCopyIsRefusedAndTheLocalOneKept) {
  const std::string id = api.createProject("Local", kDiagram);
  // Each body breaks one rule: no canvas, nodes that are not a list, a time that cannot be read, a
  // name that is not a string, and a counter that is negative or a string.
  const std::vector<std::string> bodies{
      R"({"name":"x"})",
      R"({"name":"x","canvas_state":{"nodes":"none"}})",
      R"({"name":"x","canvas_state":{},"updated_at":"soon"})",
      R"({"name":7,"canvas_state":{}})",
      R"({"name":"x","canvas_state":{},"expected_change_count":-1})",
      R"({"name":"x","canvas_state":{},"expected_change_count":"3"})",
  };
  // The bodies go to the same project one after another, so the single look at it afterwards shows
  // that none of them wrote even a part, such as the name "x".
  for (const auto& body : bodies) {
    EXPECT_EQ(api.post("/api/projects/" + id + "/upsert-from-cloud", body).status, 400) << body;
  }
  const JsonTree local = api.get("/api/projects/" + id).json();
  EXPECT_EQ(str(local, "name"), "Local");
  EXPECT_EQ(local["canvas_state"]["nodes"].Size(), 3u);
  EXPECT_EQ(api.post("/api/projects/nope/mark-synced", "").status, 404);
}

// The pull names the counter it read, and the copy is stored only if the project still has it.
// With creation at 1 and the added node at 2, a pull naming 1 is refused and one naming 2 is
// stored.
TEST_F(SyncApi, ACloudCopyReadBeforeALocalWriteIsNotStored) {
  const std::string id = api.createProject("Local", kDiagram);
  const std::int64_t read = api.get("/api/projects/" + id).json()["change_count"].GetInt64();
  // An agent's change lands between the pull's read and its write.
  ASSERT_EQ(api.post("/api/projects/" + id + "/entities/nodes", R"({"id":"late","type":"actor"})").status, 201);
  // Only the counter differs between the two calls, so it alone decides between refusal and
  // storing. The far-off updated_at makes the copy the newer one by date in both.
  const auto pull = [&](std::int64_t count) {
    return api.post("/api/projects/" + id + "/upsert-from-cloud",
                    R"({"name":"Cloud","canvas_state":{"nodes":[],"edges":[]},"updated_at":"2099-01-01T00:00:00.000Z",)"
                    R"("expected_change_count":)" +
                        std::to_string(count) + "}");
  };
  const Reply stale = pull(read);
  ASSERT_EQ(stale.status, 409) << stale.body;
  const JsonTree refusal = stale.json();
  EXPECT_EQ(str(refusal, "code"), "conflict");
  // The refusal brings the current record along, so the caller learns the counter it was missing
  // from the answer itself.
  EXPECT_EQ(refusal["project"]["change_count"].GetInt64(), read + 1);
  const JsonTree kept = api.get("/api/projects/" + id).json();
  EXPECT_EQ(str(kept, "name"), "Local");
  // The three nodes of the start plus the late one: the refused copy replaced nothing.
  EXPECT_EQ(kept["canvas_state"]["nodes"].Size(), 4u);
  EXPECT_EQ(kept["dirty"].GetInt(), 1);

  // Read again, nothing written since: stored. A project not here is created whatever it names.
  ASSERT_EQ(pull(read + 1).status, 200);
  EXPECT_EQ(api.get("/api/projects/" + id).json()["canvas_state"]["nodes"].Size(), 0u);
  // There is no local write to protect in a project that does not exist yet, so the 5 is not held
  // against it.
  EXPECT_EQ(
      api.post("/api/projects/new-1/upsert-from-cloud",
               R"({"name":"N","canvas_state":{},"updated_at":"2099-01-01T00:00:00.000Z","expected_change_count":5})")
          .status,
      200);
}

TEST_F(SyncApi, EdgeChangesAreWrittenIntoTheStoredDocument) {
  const std::string id = api.createProject("Shop", kDiagram);
  ASSERT_EQ(api.post("/api/projects/" + id + "/mark-synced", "").status, 200);
  const std::string since = str(api.get("/api/projects/" + id).json(), "last_synced_at");

  // The edge panel's save: new handles and the whole data, which drops the label.
  const Reply patched = api.patch("/api/projects/" + id + "/edges/ab",
                                  R"({"sourceHandle":"source-bottom","targetHandle":"target-top","data":{"edgeType":"flows-to"}})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_FALSE(str(patched.json(), "updated_at").empty());
  // Reversing the other edge.
  ASSERT_EQ(api.patch("/api/projects/" + id + "/edges/bc", R"({"source":"c","target":"b"})").status, 200);

  const JsonTree project = api.get("/api/projects/" + id).json();
  const Json& doc = project["canvas_state"];
  // Read by position: the edges keep the order in which they were stored, so a change to one does
  // not move it.
  const Json& ab = doc["edges"][0];
  EXPECT_EQ(str(ab, "sourceHandle"), "source-bottom");
  EXPECT_EQ(str(ab, "targetHandle"), "target-top");
  // Comparing the whole text shows that data is replaced and not merged: the label "sends" was not
  // in the change and is gone.
  EXPECT_EQ(text(ab["data"]), R"({"edgeType":"flows-to"})");
  const Json& bc = doc["edges"][1];
  EXPECT_EQ(str(bc, "source"), "c");
  EXPECT_EQ(str(bc, "target"), "b");

  ASSERT_EQ(api.del("/api/projects/" + id + "/edges/ab").status, 200);
  const JsonTree after = api.get("/api/projects/" + id).json();
  EXPECT_EQ(ids(after["canvas_state"]["edges"]), Ids{"bc"});
  EXPECT_EQ(after["dirty"].GetInt(), 1);
  const JsonTree changes = api.get("/api/projects/" + id + "/changes?since=" + since).json();
  // Edge bc is listed because it was reversed after the mark. Edge ab was changed as well, but its
  // deletion came later, so it appears only among the deletions.
  EXPECT_EQ(ids(changes["edges"]), Ids{"bc"});
  EXPECT_EQ(ids(changes["deletedEdges"]), Ids{"ab"});

  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
  };
  // Edge bc is the only one left by now, so the rows expecting 400 use it to get past the lookup
  // that would answer 404. A label at the top level is not something this request changes, so that
  // body counts as empty.
  const std::vector<Case> failures{
      {"unknown edge", "PATCH", "/edges/nope", R"({"sourceHandle":"source-top"})", 404},
      {"unknown edge delete", "DELETE", "/edges/nope", "", 404},
      {"nothing to change", "PATCH", "/edges/bc", R"({"label":"x"})", 400},
      {"end that names no node", "PATCH", "/edges/bc", R"({"target":"ghost"})", 400},
      {"data that is not an object", "PATCH", "/edges/bc", R"({"data":"x"})", 400},
  };
  for (const auto& c : failures) {
    // A DELETE goes out without a body, so it names no content type.
    const Reply reply = api.send(c.method, "/api/projects/" + id + c.path, c.body,
                                 c.method == "DELETE" ? "" : "application/json", {});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(api.patch("/api/projects/nope/edges/bc", R"({"source":"a"})").status, 404);
}

// Every write of a project moves its counter by one; reads, a write that changes nothing and
// mark-synced do not. The counter is in every record the server answers.
TEST_F(SyncApi, EveryWriteMovesTheChangeCounterByOne) {
  // Posted directly instead of through createProject, because the test needs the whole answer and
  // not just the id: creation is the first write and sets the counter to 1.
  const Reply created = api.post("/api/projects", std::string(R"({"name":"Shop","canvas_state":)") + kDiagram + "}");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = str(created.json(), "id");
  EXPECT_EQ(created.json()["change_count"].GetInt64(), 1);
  const std::string project = "/api/projects/" + id;
  // Every look at the counter is a read itself, so the differences below would be off if reads
  // moved it.
  const auto count = [&] { return api.get(project).json()["change_count"].GetInt64(); };

  struct Case {
    const char* name;
    std::string method, path, body;
    int moves;
    // Off by default, so only the row that expects a refusal has to say so.
    bool refused = false;
  };
  // The order matters, as each row builds on the ones before: the second save repeats the first, d
  // has to exist before it is updated or linked, and ad goes before d does. From 1 after creation
  // the counter reaches 10 with the cloud copy and stays there for the last three rows.
  const std::vector<Case> cases{
      {"editor save", "PUT", "", R"({"canvas_state":{"nodes":[{"id":"a","type":"datapoint"},{"id":"b","type":"component"},{"id":"c","type":"table"}]}})", 1},
      {"save that changes nothing", "PUT", "", R"({"canvas_state":{"nodes":[{"id":"a","type":"datapoint"},{"id":"b","type":"component"},{"id":"c","type":"table"}]}})", 0},
      {"rename", "PUT", "", R"({"name":"Shop 2"})", 1},
      {"entity create", "POST", "/entities/nodes", R"({"id":"d","type":"actor","data":{"label":"D"}})", 1},
      {"entity update", "PATCH", "/entities/nodes/d", R"({"data":{"label":"D2"}})", 1},
      {"entity create of an edge", "POST", "/entities/edges", R"({"id":"ad","source":"a","target":"d"})", 1},
      {"edge change", "PATCH", "/edges/ad", R"({"sourceHandle":"source-top"})", 1},
      {"edge delete", "DELETE", "/edges/ad", "", 1},
      {"entity delete", "DELETE", "/entities/nodes/d", "", 1},
      {"cloud copy", "POST", "/upsert-from-cloud", R"({"name":"C","canvas_state":{"nodes":[]}})", 1},
      {"mark-synced", "POST", "/mark-synced", "", 0},
      {"refused write", "PUT", "", R"({"canvas_state":{"nodes":5}})", 0, true},
      {"read", "GET", "/changes", "", 0},
  };
  for (const auto& c : cases) {
    const std::int64_t before = count();
    const Reply reply =
        api.send(c.method, project + c.path, c.body, c.method == "GET" || c.method == "DELETE" ? "" : "application/json", {});
    // Dividing leaves the class of the status, so 200 and 201 both count as success and any 4xx as
    // a refusal.
    EXPECT_EQ(reply.status / 100, c.refused ? 4 : 2) << c.name << ": " << reply.body;
    EXPECT_EQ(count(), before + c.moves) << c.name;
  }
  // The list has it too.
  EXPECT_EQ(api.get("/api/projects").json()[0]["change_count"].GetInt64(), count());
}

// A push reads the record (and, when incremental, the changes since its last_synced_at), sends
// them, then hands back the counter it read. Whatever happened meanwhile decides whether the
// project is clean afterwards, and what the next push is offered.
TEST_F(SyncApi, ThePushGuardLeavesAProjectDirtyWhenItChangedDuringThePush) {
  // What one push remembers between its read and its mark. Keeping it in a value of its own lets a
  // case hold two pushes at once and finish them in either order.
  struct Push {
    std::int64_t count = 0;
  };
  // The moves a case is put together from. An ASSERT can only be used in a function that returns
  // void, so save and editEdge use it while read and mark, which return values, use EXPECT. A
  // failed ASSERT leaves only the helper, not the case that called it.
  struct Steps {
    Api& api;
    std::string id;
    std::string project() const { return "/api/projects/" + id; }
    // A project never synced has no starting point, so its push reads only the record. For the
    // others the read of the changes matters too, because it is what a later mark without a
    // counter is measured against.
    Push read() {
      const JsonTree record = api.get(project()).json();
      if (!record["last_synced_at"].IsNull()) {
        // The incremental push's read of what changed.
        EXPECT_EQ(api.get(project() + "/changes?since=" + str(record, "last_synced_at")).status, 200);
      }
      return {record["change_count"].GetInt64()};
    }
    // The id is pasted into the JSON without escaping, so only plain ids work.
    void save(const std::string& node) {
      ASSERT_EQ(api.post(project() + "/entities/nodes", R"({"id":")" + node + R"(","type":"table"})").status, 201);
    }
    // Changes the project without touching a node, so the counter moves while the offered nodes
    // stay the same.
    void editEdge() { ASSERT_EQ(api.patch(project() + "/edges/ab", R"({"sourceHandle":"source-top"})").status, 200); }
    // Answers `dirty` of the mark-synced answer.
    int mark(const Push& push) {
      const Reply reply = api.post(project() + "/mark-synced", R"({"change_count":)" + std::to_string(push.count) + "}");
      EXPECT_EQ(reply.status, 200) << reply.body;
      return reply.json()["dirty"].GetInt();
    }
    // Reads last_synced_at anew, since a mark may have moved it. It needs a project that has been
    // marked at least once; before that the value is null.
    Ids offered() {
      const JsonTree record = api.get(project()).json();
      return ids(api.get(project() + "/changes?since=" + str(record, "last_synced_at")).json()["nodes"]);
    }
  };
  struct Case {
    const char* name;
    bool pushedBefore;  // false: the full push of a project never pushed
    std::function<void(Steps&)> run;
    int dirty;           // after the run
    Ids offered;         // nodes the next push is offered
  };
  const std::vector<Case> cases{
      {"full push alone", false, [](Steps& s) { EXPECT_EQ(s.mark(s.read()), 0); }, 0, {}},
      {"full push with a save during it", false,
       [](Steps& s) {
         // The first mark sets last_synced_at even though it missed z, yet the next push is still
         // offered all four nodes and not just z.
         const Push push = s.read();
         s.save("z");
         EXPECT_EQ(s.mark(push), 1);
       },
       1, {"a", "b", "c", "z"}},
      {"incremental push alone", true, [](Steps& s) { EXPECT_EQ(s.mark(s.read()), 0); }, 0, {}},
      {"incremental push with a save during it", true,
       [](Steps& s) {
         // The project was created, marked and then edited once, so this push holds counter 2.
         // Saving z makes it 3, and the mark with 2 finds the project changed.
         const Push push = s.read();
         s.save("z");
         EXPECT_EQ(s.mark(push), 1);
       },
       1, {"z"}},
      {"incremental push with an edge change during it", true,
       [](Steps& s) {
         // No node changed, so only the counter can tell that something happened during the push.
         const Push push = s.read();
         s.editEdge();
         EXPECT_EQ(s.mark(push), 1);
       },
       1, {}},
      {"overlapping pushes, the earlier one marks first", true,
       [](Steps& s) {
         // The first push holds 2, z makes the counter 3, and the second push holds 3. Marking
         // with 2 leaves the project dirty, and marking with 3 matches and cleans it.
         const Push first = s.read();
         s.save("z");
         const Push second = s.read();
         EXPECT_EQ(s.mark(first), 1);   // it did not see z
         EXPECT_EQ(s.mark(second), 0);  // it did
       },
       0, {}},
      {"overlapping pushes, the later one marks first", true,
       [](Steps& s) {
         // The second push marks with 3 and cleans the project, then the first arrives with 2 and
         // makes it dirty again. That costs one more push, but nothing can be lost.
         const Push first = s.read();
         s.save("z");
         const Push second = s.read();
         EXPECT_EQ(s.mark(second), 0);
         EXPECT_EQ(s.mark(first), 1);  // cannot tell what it missed: dirty, nothing lost
       },
       1, {}},
      {"overlapping pushes with a save after both reads", true,
       [](Steps& s) {
         // Both hold 2 when z makes it 3. The mark of the first must not use up the comparison, or
         // the second would pass as clean with z never sent.
         const Push first = s.read();
         const Push second = s.read();
         s.save("z");
         EXPECT_EQ(s.mark(first), 1);
         EXPECT_EQ(s.mark(second), 1);  // the first did not clear the second's guard
       },
       1, {"z"}},
      {"a push without a counter after a counted one", true,
       [](Steps& s) {
         const Push counted = s.read();
         s.save("z");
         EXPECT_EQ(s.mark(counted), 1);
         // Its guard is the latest read of changes, which did not see z either.
         ASSERT_EQ(s.api.post(s.project() + "/mark-synced", "").status, 200);
       },
       1, {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one server but each gets a new project, so counters and marks start over.
    Steps steps{api, api.createProject(c.name, kDiagram)};
    if (c.pushedBefore) {
      // Gives the project a last_synced_at, which makes read() take the incremental way.
      ASSERT_EQ(api.post(steps.project() + "/mark-synced", "").status, 200);
      // A change since, for the incremental push to carry.
      ASSERT_EQ(api.patch(steps.project() + "/entities/nodes/a", R"({"data":{"label":"A2"}})").status, 200);
    }
    c.run(steps);
    const JsonTree record = api.get(steps.project()).json();
    EXPECT_EQ(record["dirty"].GetInt(), c.dirty);
    EXPECT_FALSE(record["last_synced_at"].IsNull());
    if (c.dirty == 1) {
      const Ids offered = steps.offered();
      // Checks only that the missed nodes are among those offered. Others may be there as well,
      // since sending a node twice is tolerated and leaving one out is not.
      for (const auto& node : c.offered) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), node), offered.end()) << node << " is not offered again";
      }
      // The next push, with nothing written meanwhile, leaves it clean.
      EXPECT_EQ(steps.mark(steps.read()), 0);
    }
  }
}

TEST_F(SyncApi, MarkSyncedRefusesACounterThatIsNoCount) {
  const std::string id = api.createProject("Shop", kDiagram);
  // A negative number, a string, a fraction, a body that is no object and one that is cut off.
  // None may pass as no counter, which would mark the project without the comparison asked for.
  for (const std::string body : {R"({"change_count":-1})", R"({"change_count":"3"})", R"({"change_count":1.5})", "[1]", "{"}) {
    const Reply reply = api.post("/api/projects/" + id + "/mark-synced", body);
    EXPECT_EQ(reply.status, 400) << body << ": " << reply.body;
    EXPECT_FALSE(str(reply.json(), "error").empty()) << body;
  }
  const JsonTree record = api.get("/api/projects/" + id).json();
  // A refused mark leaves both fields as they were at creation, so the project still counts as
  // never synced.
  EXPECT_EQ(record["dirty"].GetInt(), 1);
  EXPECT_TRUE(record["last_synced_at"].IsNull());
  // An explicit null is no counter: today's behaviour.
  EXPECT_EQ(api.post("/api/projects/" + id + "/mark-synced", R"({"change_count":null})").json()["dirty"].GetInt(), 0);
}

}  // namespace
}  // namespace pelorant::testing
