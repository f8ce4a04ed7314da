/*
 * Checks documents read from JSON, the patches that change them and the index that looks up their
 * nodes and edges. A patch is parsed into a tree and applied to a document, whose node, edge and
 * screen views are then read back in list order. The index tests pass the patching step to the
 * index as a callback, then compare its lookups with those of an index built anew on the changed
 * document. The remaining tests cover defaults for absent fields, and records that reading sets
 * aside and writing puts back.
 */
#include "model/document.hpp"
#include "model/index.hpp"
#include "model/patch.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pelorant;

// Builds a new document on each call, so a test may change its copy freely. The nodes stand in the
// order a, b, c and the edges form the chain a to b to c; tests below rely on both the positions
// and the directions.
Document sample() {
  return Document::parse(R"({
    "nodes": [
      {"id": "a", "type": "datapoint", "position": {"x": 0, "y": 0}, "data": {"label": "A"}},
      {"id": "b", "type": "table", "position": {"x": 10, "y": 0}, "data": {"label": "B"}},
      {"id": "c", "type": "actor", "position": {"x": 20, "y": 0}, "data": {"label": "C"}}
    ],
    "edges": [
      {"id": "e1", "source": "a", "target": "b"},
      {"id": "e2", "source": "b", "target": "c"}
    ]
  })");
}

// Removing a first leaves b, c. The upsert of c then finds it at position 1 and replaces it there,
// while a is no longer held and goes to position 2. Were upserts applied before removals, a would
// be missing from the result.
TEST(Patch, RemovesFirstThenReplacesInPlaceOrAppends) {
  Document doc = sample();
  JsonTree patch;
  parseJson(patch, R"({
    "removeNodes": ["a"],
    "upsertNodes": [
      {"id": "c", "type": "actor", "position": {"x": 1, "y": 2}, "data": {"label": "C2"}},
      {"id": "a", "type": "datapoint", "position": {"x": 5, "y": 5}, "data": {"label": "A again"}}
    ],
    "removeEdges": ["e1"],
    "upsertScreens": [{"id": "s1", "name": "Home"}]
  })", "patch");
  checkPatch(patch);
  applyPatch(doc, patch);
  const auto nodes = doc.nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].id(), "b");
  EXPECT_EQ(nodes[1].label(), "C2");
  EXPECT_EQ(nodes[2].label(), "A again");  // removed, then added back at the end
  ASSERT_EQ(doc.edges().size(), 1u);
  EXPECT_EQ(doc.edges()[0].id(), "e2");
  ASSERT_EQ(doc.screens().size(), 1u);
  EXPECT_EQ(doc.screens()[0].name(), "Home");
  EXPECT_EQ(member(doc.json(), "subviews"), nullptr);  // untouched lists stay absent
}

// The second upsert of an id must see what the first one did. Here "new" is appended as N1 and
// then overwritten by N2, and a becomes A3 and then A4 in slot 0. The later record with id a, in
// slot 2, keeps A2.
TEST(Patch, ARepeatedIdReplacesTheFirstRecordHeldAndIsAddedOnce) {
  Document doc = Document::parse(R"({"nodes": [
    {"id": "a", "type": "actor", "data": {"label": "A1"}},
    {"id": "b", "type": "actor", "data": {"label": "B"}},
    {"id": "a", "type": "actor", "data": {"label": "A2"}}
  ], "edges": []})");
  JsonTree patch;
  parseJson(patch, R"({"upsertNodes": [
    {"id": "new", "type": "actor", "data": {"label": "N1"}},
    {"id": "a", "type": "actor", "data": {"label": "A3"}},
    {"id": "new", "type": "actor", "data": {"label": "N2"}},
    {"id": "a", "type": "actor", "data": {"label": "A4"}}
  ]})", "patch");
  checkPatch(patch);
  applyPatch(doc, patch);
  std::vector<std::string> labels;
  for (const auto node : doc.nodes()) labels.emplace_back(std::string(node.id()) + "=" + std::string(node.label()));
  EXPECT_EQ(labels, (std::vector<std::string>{"a=A4", "b=B", "a=A2", "new=N2"}));
}

TEST(Patch, IsCheckedBeforeItIsApplied) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "patch must be an object"},
      {R"({"removeNode": ["x"]})", "patch has an unknown field \"removeNode\""},
      {R"({"removeEdges": "e1"})", "patch.removeEdges must be a list"},
      {R"({"removeEdges": [1]})", "patch.removeEdges must be a list of ids"},
      {R"({"upsertEdges": [{"id": "e", "source": "a"}]})", "patch.upsertEdges[0].target is missing"},
  };
  // Each text holds a single fault, so the expected message does not depend on the order of the
  // checks. List positions in messages count from 0, as in upsertEdges[0].
  for (const auto& [text, message] : cases) {
    JsonTree patch;
    parseJson(patch, text, "patch");
    try {
      checkPatch(patch);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << text;
    } catch (const EngineError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(Patch, WritesOnlyTheListsItHolds) {
  DocumentPatch patch;
  EXPECT_TRUE(patch.empty());
  patch.remove(Collection::Edges, "e1");
  EXPECT_EQ(writeJson(patch.json()), R"({"removeEdges":["e1"]})");
}

TEST(Index, FindsNodesEdgesAndDirectedPairs) {
  const Document doc = sample();
  const DocumentIndex index(doc);
  // Stops the test if b is not found, since the next line dereferences the result.
  ASSERT_TRUE(index.node("b"));
  EXPECT_EQ(index.node("b")->label(), "B");
  EXPECT_FALSE(index.node("zzz"));
  EXPECT_EQ(index.edge("e2")->target(), "c");
  EXPECT_TRUE(index.hasEdge("a", "b"));
  EXPECT_FALSE(index.hasEdge("b", "a"));
  // Ids that share a prefix never make a false pair.
  EXPECT_FALSE(index.hasEdge("a", "bc"));
}

// An explicit null counts as absent: the edge has no source handle and its data is a null pointer,
// whereas a node without data still gives an object. The edge stays readable although no node has
// the id m.
TEST(Document, ViewsAssumeTheDefaultsOfAbsentFields) {
  const Document doc = Document::parse(R"({"nodes": [{"id": "n", "type": "datapoint"}],
    "edges": [{"id": "e", "source": "n", "target": "m", "sourceHandle": null, "data": null}],
    "screens": [{"id": "s", "regions": [{"id": "r", "elementIds": ["a", "b"]}, {"id": "q"}]}]})");
  const NodeRef node = doc.nodes()[0];
  EXPECT_EQ(node.dataType(), "string");
  EXPECT_EQ(node.source(), "captured");
  EXPECT_EQ(node.position().x, 0);
  EXPECT_TRUE(node.data().IsObject());
  const EdgeRef edge = doc.edges()[0];
  EXPECT_FALSE(edge.sourceHandle());
  EXPECT_EQ(edge.data(), nullptr);
  const ScreenRef screen = doc.screens()[0];
  EXPECT_EQ(screen.regionCount(), 2u);
  // Sums over the regions: two ids in r and none in q, which has no elementIds.
  EXPECT_EQ(screen.elementCount(), 2u);
  EXPECT_EQ(doc.subviews().size(), 0u);
}

// Records reading cannot use come back in their places, byte for byte, however odd they are.
TEST(Document, SetAsideRecordsRoundTripByteForByte) {
  const std::string text =
      R"({"nodes":[{"id":"a","type":"actor","position":{"x":1,"y":2}},{"label":"no id","n":[1.5,-0.0,1e+300],)"
      R"("s":"\u00e9\ud83d\ude00\"\\"},{"id":"b","type":"actor","position":{"x":0,"y":0}},null],)"
      R"("edges":[{"id":"e","target":"a","extra":{"z":1,"a":2}}],"zoomHint":3})";
  const Document doc = Document::parse(text);
  EXPECT_EQ(doc.nodes().size(), 2u);
  EXPECT_EQ(doc.edges().size(), 0u);
  // The three are the node without an id, the null among the nodes and the edge without a source.
  // The unknown zoomHint field is not counted, though it must still be written back.
  ASSERT_EQ(doc.setAside().size(), 3u);
  EXPECT_EQ(doc.repaired(), 0u);
  // Written as the JSON writer writes the text read (escapes and numbers in its one form)...
  JsonTree plain;
  parseJson(plain, text, "text");
  const std::string canonical = writeJson(plain);
  // Equality also fixes the places: the set-aside nodes must return to positions 1 and 3 of their
  // list, between and after the readable ones.
  EXPECT_EQ(doc.write(), canonical);
  // ...and from then on byte for byte: reading what was written and writing it again.
  EXPECT_EQ(Document::parse(canonical).write(), canonical);
}

TEST(Document, SetAsideRecordsSurviveChangesOfTheRest) {
  Document doc = Document::parse(
      R"({"nodes":[{"id":"a","type":"actor","position":{"x":1,"y":2}},{"label":"kept"},{"id":"b","type":"actor","position":{"x":0,"y":0}}]})");
  // The readable nodes change; the set-aside one goes back at its place, clamped to the end.
  doc.json()["nodes"].Erase(doc.json()["nodes"].Begin(), doc.json()["nodes"].End());
  // The kept record stood at position 1, but the list is now empty, so it goes in at 0.
  EXPECT_EQ(doc.write(), R"({"nodes":[{"label":"kept"}]})");
}

TEST(Index, NodesReplacedInPlaceAreFoundAsARebuildFindsThem) {
  Document doc = sample();
  DocumentIndex index(doc);
  JsonTree patch;
  parseJson(patch, R"({"upsertNodes": [
    {"id": "c", "type": "transform", "position": {"x": 1, "y": 2}, "data": {"label": "C2"}},
    {"id": "a", "type": "datapoint", "position": {"x": 5, "y": 5}, "data": {"label": "A again"}}
  ]})", "patch");
  bool replaced = false;
  // The ids given to the index are those the patch upserts; the callback does the actual change to
  // the document.
  EXPECT_TRUE(index.upsertNodes({"c", "a"}, [&] {
    applyPatch(doc, patch);
    replaced = true;
  }));
  EXPECT_TRUE(replaced);
  const DocumentIndex rebuilt(doc);
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(index.node(id)) << id;
    // Compares addresses, not contents: the index must lead to the record inside the document's
    // own list, so a stale copy with equal text would fail.
    EXPECT_EQ(&index.node(id)->json(), &rebuilt.node(id)->json()) << id;
    EXPECT_EQ(index.node(id)->type(), rebuilt.node(id)->type()) << id;
  }
  EXPECT_EQ(index.node("c")->dataString("label"), "C2");
  EXPECT_FALSE(index.node("d"));
  EXPECT_TRUE(index.hasEdge("a", "b"));

  // A node not held while the list has no room for it, or an id two nodes share: nothing
  // is replaced, the caller rebuilds.
  for (const char* text : {R"({"nodes": [{"id": "a", "type": "actor"}], "edges": []})",
                           R"({"nodes": [{"id": "a", "type": "actor"}, {"id": "a", "type": "table"}], "edges": []})"}) {
    const Document other = Document::parse(text);
    DocumentIndex at(other);
    for (const std::vector<std::string_view>& ids : {std::vector<std::string_view>{"a", "new"}, {"a"}}) {
      // Of the four pairings three remain: one node with a new id, and the document with a doubled
      // a under both id lists.
      if (other.nodes().size() == 1 && ids.size() == 1) continue;  // the one case that may replace
      bool called = false;
      EXPECT_FALSE(at.upsertNodes(ids, [&] { called = true; })) << text;
      EXPECT_FALSE(called) << text;
      EXPECT_TRUE(at.node("a")) << text;
    }
  }
}

TEST(Index, NodesAppendedWithRoomAreFoundAsARebuildFindsThem) {
  Document doc = sample();
  // Room is made before the index is built because the index leads to records by address, and a
  // list that grows by moving its records would leave those addresses stale. Two places suffice,
  // as b is replaced where it stands.
  DocumentIndex::makeRoom(doc, 2);
  DocumentIndex index(doc);
  const Json* first = &doc.nodes()[0].json();
  JsonTree patch;
  // A replaced node and two new ones (a short id kept inside its record, a long one not).
  parseJson(patch, R"({"upsertNodes": [
    {"id": "new-node-with-a-long-id", "type": "table", "position": {"x": 0, "y": 0}},
    {"id": "b", "type": "actor", "position": {"x": 3, "y": 3}, "data": {"label": "B2"}},
    {"id": "z", "type": "actor", "position": {"x": 1, "y": 1}}
  ]})", "patch");
  EXPECT_TRUE(index.upsertNodes({"new-node-with-a-long-id", "b", "z"}, [&] { applyPatch(doc, patch); }));
  EXPECT_EQ(&doc.nodes()[0].json(), first);  // nothing moved
  const DocumentIndex rebuilt(doc);
  // Both should count five ids: the three of the sample and the two appended.
  EXPECT_EQ(index.nodeIdCount(), rebuilt.nodeIdCount());
  for (const NodeRef node : doc.nodes()) {
    ASSERT_TRUE(index.node(node.id())) << node.id();
    EXPECT_EQ(&index.node(node.id())->json(), &rebuilt.node(node.id())->json()) << node.id();
  }
  EXPECT_EQ(index.node("b")->label(), "B2");

  // No room left for two more: nothing is called, the caller rebuilds.
  bool called = false;
  // The two earlier appends used up the room made above, so even the first of these ids has no
  // place.
  EXPECT_FALSE(index.upsertNodes({"y", "x"}, [&] { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(index.node("y"));
}

}  // namespace
