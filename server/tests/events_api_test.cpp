// The change stream of a project and the entity changes other programs make, over real HTTP.

#include "harness.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

// Node a and node b joined by the one edge ab, so deleting b must take ab with it. The data of a
// holds a type besides its label, which shows whether a patch of the label alone keeps the other
// members.
constexpr const char* kDiagram =
    R"({"nodes":[{"id":"a","type":"datapoint","position":{"x":0,"y":0},"data":{"label":"A","type":"string"}},)"
    R"({"id":"b","type":"component","position":{"x":200,"y":0},"data":{"label":"B"}}],)"
    R"("edges":[{"id":"ab","source":"a","target":"b","data":{"edgeType":"flows-to"}}],"screens":[],"subviews":[]})";

// Members are initialised in the order they are declared, and each one needs those before it: the
// client needs the server's port, the project id needs the client, and the entities path needs the
// id. Every test gets its own server, so stream counts start at zero.
class EventsApi : public ::testing::Test {
 protected:
  // A short heartbeat lets the tests that count heartbeats or wait for dropped streams finish
  // quickly.
  ServerProcess server{{.args = {"--heartbeat-ms", "100"}}};
  Api api{server.port()};
  std::string id = api.createProject("Live", kDiagram);
  std::string entities = "/api/projects/" + id + "/entities";
};

TEST_F(EventsApi, ASubscriberReceivesEveryEntityChangeInOrderAndNoneOfTheEditorsSaves) {
  EventStream stream(server.port(), id);
  // Reading this event before the first change makes sure the subscription stands, so no change
  // can slip past it.
  const JsonTree connected = stream.nextJson();
  EXPECT_EQ(str(connected, "type"), "connected");
  EXPECT_EQ(member(connected, "timestamp"), nullptr);
  EXPECT_EQ(stream.status(), 200);
  EXPECT_EQ(stream.contentType(), "text/event-stream");

  // Each change of another program answers the project's new updated_at.
  std::vector<std::string> stamps;
  // Creations answer 201, and updates and deletions 200. Stamps are kept in call order, so a
  // change's index here is what the expected list below refers to; the editor's saves bypass this
  // helper and take no index.
  const auto change = [&](const Reply& reply) {
    EXPECT_TRUE(reply.status == 200 || reply.status == 201) << reply.body;
    stamps.push_back(str(reply.json(), "updated_at"));
  };
  change(api.post(entities + "/nodes", R"({"id":"c","type":"transform","data":{"label":"C"}})"));
  change(api.post(entities + "/edges", R"({"id":"bc","source":"b","target":"c"})"));
  change(api.patch(entities + "/nodes/a", R"({"position":{"x":5,"y":6},"data":{"label":"A2"}})"));
  // The editor's own saves and edge changes are not announced.
  ASSERT_EQ(api.put("/api/projects/" + id, R"({"name":"Live","canvas_state":{"nodes":[{"id":"a","type":"datapoint","data":{"label":"A2"}},{"id":"b","type":"component"},{"id":"c","type":"transform"}],"edges":[{"id":"ab","source":"a","target":"b"},{"id":"bc","source":"b","target":"c"}]}})").status, 200);
  ASSERT_EQ(api.patch("/api/projects/" + id + "/edges/ab", R"({"sourceHandle":"source-bottom"})").status, 200);
  // This is stamp 3, directly after the patch of node a. Had either of the editor's two saves
  // above been announced, its event would turn up where this one is expected.
  change(api.patch(entities + "/edges/bc", R"({"data":{"label":"feeds"}})"));
  change(api.post(entities + "/screens", R"({"id":"s1","name":"Home"})"));
  change(api.patch(entities + "/screens/s1", R"({"name":"Start"})"));
  change(api.del(entities + "/nodes/b"));
  change(api.del(entities + "/screens/s1"));

  // An empty entityId stands for an id the server picked, which the test cannot know in advance.
  struct Expected {
    std::string type;
    std::string entityId;
  };
  // The number is an index into stamps. Eight changes give eleven events, because creating,
  // renaming or deleting a screen also touches its node, and both events carry the same stamp:
  // creating s1 is change 4 and yields screen:created and then node:created.
  const std::vector<std::pair<Expected, std::size_t>> expected{
      {{"node:created", "c"}, 0},
      {{"edge:created", "bc"}, 1},
      {{"node:updated", "a"}, 2},
      {{"edge:updated", "bc"}, 3},
      {{"screen:created", "s1"}, 4},
      {{"node:created", ""}, 4},  // the screen's node
      {{"screen:updated", "s1"}, 5},
      {{"node:updated", ""}, 5},  // its node follows the name
      {{"node:deleted", "b"}, 6},
      {{"screen:deleted", "s1"}, 7},
      {{"node:deleted", ""}, 7},
  };
  // Filled by the node:created event that has no expected id, then compared with the later update
  // and deletion, which must name the same node.
  std::string screenNode;
  for (const auto& [want, stamp] : expected) {
    const JsonTree event = stream.nextJson();
    // Stops at the first wrong type, since after a missing or extra event every later comparison
    // would be off by one.
    ASSERT_EQ(str(event, "type"), want.type) << text(event);
    if (!want.entityId.empty()) {
      EXPECT_EQ(str(event, "entityId"), want.entityId) << text(event);
    }
    EXPECT_EQ(str(event, "timestamp"), stamps[stamp]) << text(event);
    EXPECT_EQ(str(event, "projectId"), id);
    if (want.type.ends_with(":deleted")) {
      EXPECT_EQ(member(event, "entity"), nullptr);
    } else {
      ASSERT_NE(member(event, "entity"), nullptr);
      EXPECT_EQ(str(event["entity"], "id"), str(event, "entityId"));
    }
    // The patch sent only a label, so the type still being there shows that data is merged, not
    // replaced.
    if (want.type == "node:updated" && want.entityId == "a") {
      EXPECT_EQ(text(event["entity"]["data"]), R"({"label":"A2","type":"string"})");
    }
    if (want.type == "node:created" && want.entityId.empty()) screenNode = str(event, "entityId");
    if (want.type == "node:updated" && want.entityId.empty()) {
      EXPECT_EQ(str(event, "entityId"), screenNode);
      EXPECT_EQ(str(event["entity"]["data"], "label"), "Start");
    }
    // Both edges touch b, ab as target and bc as source. They are reported inside the node's own
    // event, with no edge:deleted events following.
    if (want.type == "node:deleted" && want.entityId == "b") {
      EXPECT_EQ(text(event["removedEdgeIds"]), R"(["ab","bc"])");
    }
    if (want.type == "node:deleted" && want.entityId.empty()) {
      EXPECT_EQ(str(event, "entityId"), screenNode);
    }
  }
  // The list above ends with the last event, so anything arriving now would be a change announced
  // twice or one that should have stayed silent.
  EXPECT_FALSE(stream.next(std::chrono::milliseconds(300)));

  // What the stream told matches what is stored.
  const JsonTree project = api.get("/api/projects/" + id).json();
  const Json& doc = project["canvas_state"];
  // Nodes a and c remain: b was deleted, and the screen's node went with s1. Both edges went with
  // b.
  EXPECT_EQ(doc["nodes"].Size(), 2u);
  EXPECT_EQ(doc["edges"].Size(), 0u);
  EXPECT_EQ(doc["screens"].Size(), 0u);
  // The last event's time equals the stored updated_at, so a client that followed the stream knows
  // how new its copy is.
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "updated_at"), stamps.back());
}

TEST_F(EventsApi, TheEntityApiRefusesBadChangesWithoutAnnouncingThem) {
  EventStream stream(server.port(), id);
  ASSERT_EQ(str(stream.nextJson(), "type"), "connected");
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
  };
  // A target that does not exist, be it an entity or a kind, answers 404; a body that cannot be
  // applied to the document answers 400.
  const std::vector<Case> cases{
      {"existing id", "POST", "/nodes", R"({"id":"a"})", 400},
      {"edge to nowhere", "POST", "/edges", R"({"source":"a","target":"ghost"})", 400},
      {"malformed node", "POST", "/nodes", R"({"position":{"x":"left"}})", 400},
      {"unknown node", "PATCH", "/nodes/ghost", R"({"data":{}})", 404},
      {"changed id", "PATCH", "/nodes/a", R"({"id":"z"})", 400},
      {"unknown screen", "DELETE", "/screens/ghost", "", 404},
      {"unknown kind", "POST", "/subviews", "{}", 404},
      {"not JSON", "POST", "/nodes", "{", 400},
  };
  for (const auto& c : cases) {
    // The DELETE case has no body, so it is sent without a content type.
    const Reply reply = api.send(c.method, entities + c.path, c.body, c.method == "DELETE" ? "" : "application/json", {});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(api.post("/api/projects/nope/entities/nodes", "{}").status, 404);
  // An update that changes nothing is no change either.
  EXPECT_EQ(api.patch(entities + "/nodes/a", R"({"data":{"label":"A"}})").status, 200);
  // One quiet wait covers every request above, since an event from any of them would still be
  // queued on this stream.
  EXPECT_FALSE(stream.next(std::chrono::milliseconds(300)));
  EXPECT_EQ(api.get("/api/projects/" + id).json()["canvas_state"]["nodes"].Size(), 2u);
}

TEST_F(EventsApi, AReplacementByTheCloudAnnouncesStateChanged) {
  EventStream stream(server.port(), id);
  ASSERT_EQ(str(stream.nextJson(), "type"), "connected");
  ASSERT_EQ(api.post("/api/projects/" + id + "/upsert-from-cloud",
                     R"({"name":"Cloud","canvas_state":{"nodes":[]},"updated_at":"2030-01-01T00:00:00.000Z"})")
                .status,
            200);
  // The replacement removes nodes a and b, yet the next event is a single state:changed and not a
  // node:deleted for either.
  const JsonTree event = stream.nextJson();
  EXPECT_EQ(str(event, "type"), "state:changed");
  // No time: a reload, not the event, tells the editor how new the project is.
  EXPECT_EQ(member(event, "timestamp"), nullptr);
}

TEST_F(EventsApi, AnEntityChangeToALegacyDocumentKeepsWhatItHeld) {
  const std::string legacy = api.createProject(
      "Legacy", R"({"nodes":[],"subCanvases":[{"id":"old","name":"Old"}],"backgroundImage":{"url":"https://x/bg.png"}})");
  EventStream stream(server.port(), legacy);
  ASSERT_EQ(str(stream.nextJson(), "type"), "connected");
  ASSERT_EQ(api.post("/api/projects/" + legacy + "/entities/screens", R"({"id":"new","name":"New"})").status, 201);
  // The change also converts the old fields, but the first two events belong to the new screen and
  // its node, not to the converted ones.
  EXPECT_EQ(str(stream.nextJson(), "type"), "screen:created");
  EXPECT_EQ(str(stream.nextJson(), "type"), "node:created");

  const JsonTree project = api.get("/api/projects/" + legacy).json();
  const Json& doc = project["canvas_state"];
  EXPECT_EQ(member(doc, "subCanvases"), nullptr);
  EXPECT_EQ(member(doc, "backgroundImage"), nullptr);
  // The old sub-canvas has become a screen and keeps its place ahead of the new one.
  ASSERT_EQ(doc["screens"].Size(), 2u);
  EXPECT_EQ(str(doc["screens"][0], "id"), "old");
  EXPECT_EQ(str(doc["screens"][1], "id"), "new");
  // The background image became an image node, followed by one node for each of the two screens.
  std::vector<std::string> kinds;
  for (const auto& node : doc["nodes"].GetArray()) kinds.emplace_back(stringOr(node, "type", {}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"image", "screen", "screen"})) << text(doc["nodes"]);
}

TEST_F(EventsApi, StreamsFollowOnlyTheirOwnProject) {
  const std::string other = api.createProject("Other", kDiagram);
  EventStream stream(server.port(), id);
  ASSERT_EQ(str(stream.nextJson(), "type"), "connected");
  // The foreign change is made first, so if it leaked into this stream, x would be read before y.
  // That proves its absence without a timed wait.
  ASSERT_EQ(api.post("/api/projects/" + other + "/entities/nodes", R"({"id":"x"})").status, 201);
  ASSERT_EQ(api.post(entities + "/nodes", R"({"id":"y"})").status, 201);
  EXPECT_EQ(str(stream.nextJson(), "entityId"), "y");

  EventStream missing(server.port(), "nope");
  ASSERT_TRUE(eventually([&] { return missing.ended(); }));
  EXPECT_EQ(missing.status(), 404);
}

TEST_F(EventsApi, AReconnectingStreamReceivesWhatItMissed) {
  std::string lastId;
  {
    EventStream stream(server.port(), id);
    const auto connected = stream.next();
    ASSERT_TRUE(connected);
    ASSERT_EQ(api.post(entities + "/nodes", R"({"id":"n1"})").status, 201);
    const auto first = stream.next();
    ASSERT_TRUE(first);
    // The id of n1's event marks the last thing this reader saw. The block then closes the stream,
    // so n2 and n3 are created while nobody listens.
    lastId = first->id;
  }
  ASSERT_EQ(api.post(entities + "/nodes", R"({"id":"n2"})").status, 201);
  ASSERT_EQ(api.post(entities + "/nodes", R"({"id":"n3"})").status, 201);
  // The header makes the server replay what came after that id: connected first, then n2 and n3 in
  // order, without repeating n1.
  EventStream again(server.port(), id, {{"Last-Event-ID", lastId}});
  EXPECT_EQ(str(again.nextJson(), "type"), "connected");
  EXPECT_EQ(str(again.nextJson(), "entityId"), "n2");
  EXPECT_EQ(str(again.nextJson(), "entityId"), "n3");
  EXPECT_FALSE(again.next(std::chrono::milliseconds(200)));
}

TEST_F(EventsApi, HeartbeatsKeepStreamsAliveAndDeadStreamsDoNotPileUp) {
  {
    EventStream stream(server.port(), id);
    ASSERT_TRUE(stream.next());
    EXPECT_TRUE(eventually([&] { return stream.comments() >= 2; }));
  }
  // The server holds at most 128 streams; streams whose reader went away are dropped at the
  // next heartbeat, so opening and closing many more than that never runs out.
  const auto open = [&] { return api.get("/health").json()["eventStreams"].GetInt(); };
  for (int round = 0; round < 3; ++round) {
    // Streams of the previous round are closed by the client, but the server frees their places
    // only at a heartbeat. Opening 128 more before the count is back at zero could run into the
    // limit and get refusals.
    ASSERT_TRUE(eventually([&] { return open() == 0; })) << "round " << round << ": " << open() << " still open";
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 128; ++i) streams.push_back(std::make_unique<EventStream>(server.port(), id));
    for (auto& s : streams) {
      // The status stays 0 until the response has arrived, so it is awaited before it is compared.
      ASSERT_TRUE(eventually([&] { return s->status() != 0; }));
      EXPECT_EQ(s->status(), 200) << "round " << round;
    }
    EXPECT_EQ(open(), 128);
  }
  EXPECT_TRUE(eventually([&] { return open() == 0; }));
}

TEST_F(EventsApi, SixtyFourOpenStreamsLeaveRoomForOrdinaryRequests) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 64; ++i) streams.push_back(std::make_unique<EventStream>(server.port(), id));
  // Reading each stream's first event makes sure all 64 are really open before the ordinary
  // requests begin.
  for (auto& s : streams) ASSERT_TRUE(s->next()) << "a stream did not connect";
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(api.get("/api/projects/" + id).status, 200);
    ASSERT_EQ(api.put("/api/projects/" + id, R"({"name":"Still answering )" + std::to_string(i) + R"("})").status, 200);
  }
  ASSERT_EQ(api.post(entities + "/nodes", R"({"id":"late"})").status, 201);
  // The twenty saves before this were the editor's and so went unannounced, which makes the late
  // node the next event on every stream.
  for (auto& s : streams) EXPECT_EQ(str(s->nextJson(), "entityId"), "late");
}

TEST_F(EventsApi, AStreamBeyondTheLimitIsRefused) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 128; ++i) streams.push_back(std::make_unique<EventStream>(server.port(), id));
  // All 128 places must be taken before the extra stream connects; otherwise it could win a place
  // and one of the others would be refused.
  for (auto& s : streams) ASSERT_TRUE(s->next());
  EventStream extra(server.port(), id);
  ASSERT_TRUE(eventually([&] { return extra.status() != 0; }));
  EXPECT_EQ(extra.status(), 503);
  EXPECT_EQ(api.get("/api/projects/" + id).status, 200);
}

}  // namespace
}  // namespace pelorant::testing
