// The method table's promises that a case table cannot show: answers right at the nesting
// limit, the held document after a refused change, messages that quote what came in, and
// answers given as what changed since the caller's copy.

#include "rpc/answer_changes.hpp"
#include "rpc/engine.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <random>

#include <string>

namespace {

using namespace pelorant;

Engine fresh() {
  return Engine([] { return std::string("id"); }, [] { return std::string("2026-01-01T00:00:00.000Z"); });
}

// An object nested `levels` deep: {"a":{"a":...{}}}.
std::string nested(int levels) {
  std::string text = "{}";
  for (int i = 1; i < levels; ++i) text = "{\"a\":" + text + "}";
  return text;
}

std::string createNode(int dataLevels, bool withDocument) {
  return R"({"kind":"node","entity":{"id":"deep","type":"actor","data":)" + nested(dataLevels) + "}" +
         (withDocument ? R"(,"document":{"nodes":[],"edges":[]}})" : "}");
}

TEST(Answers, AreGivenUpToTheDepthTheEngineReadsAndRefusedBeyond) {
  // The created node's data sits five levels down in the answer (answer, events, event,
  // entity, data): 252 levels of data make the answer 256 deep.
  Engine engine = fresh();
  const std::string answer = engine.call("createEntity", createNode(252, true));
  JsonTree tree;
  EXPECT_NO_THROW(parseJson(tree, answer, "the answer"));
  try {
    engine.call("createEntity", createNode(253, true));
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), errc::kTooLarge);
  }
}

TEST(Answers, ARefusedChangeLeavesTheHeldDocumentAsItWas) {
  Engine engine = fresh();
  engine.call("setDocument", R"({"document":{"nodes":[{"id":"n1","type":"actor","data":{"label":"A"}}],"edges":[]}})");
  const std::string before = engine.call("getDocument", "");
  EXPECT_THROW(engine.call("createEntity", createNode(253, false)), EngineError);
  EXPECT_THROW(engine.call("updateEntity", R"({"kind":"node","id":"n1","changes":{"data":)" + nested(253) + "}}"),
               EngineError);
  EXPECT_EQ(engine.call("getDocument", ""), before);
  // Within the limit the change is made, and the document can be read back whole.
  engine.call("createEntity", createNode(252, false));
  const std::string after = engine.call("getDocument", "");
  EXPECT_NE(after, before);
  EXPECT_NO_THROW(engine.call("setDocument", "{\"document\":" + after + "}"));
}

TEST(Answers, MessagesQuoteWhatCameInAsShortUtf8) {
  Engine engine = fresh();
  // A method name of bytes that are no UTF-8, as a transport may pass one on.
  std::string reply = engine.callText("no\xFF\xFEsuch", "{}");
  EXPECT_TRUE(isUtf8(reply)) << reply;
  EXPECT_FALSE(unreadableJson(reply).has_value());
  EXPECT_NE(reply.find("unknown method \\\"no\xEF\xBF\xBD\xEF\xBF\xBDsuch\\\""), std::string::npos) << reply;
  // An id of a million characters is quoted by its first few, cut between characters.
  const std::string id(999'999, 'x');
  reply = engine.callText("deleteNode", R"({"nodeId":"é)" + id + R"(","document":{"nodes":[],"edges":[]}})");
  EXPECT_LT(reply.size(), 300u) << reply.substr(0, 300);
  EXPECT_TRUE(isUtf8(reply));
  EXPECT_NE(reply.find("no node has the id \\\"\xC3\xA9xxx"), std::string::npos) << reply;
}

TEST(Answers, GivenAgainAsTheChangesSinceTheCallersRevision) {
  // One after the other on one memory of answers: the answer, the revision the caller says
  // it holds (0 for none), and what it is sent.
  const struct {
    const char* answer;
    std::uint64_t since;
    const char* sent;
  } steps[] = {
      {R"({"s":{"list":[1,2,3],"v":"a"},"n":1})", 0, R"({"revision":1,"answer":{"s":{"list":[1,2,3],"v":"a"},"n":1}})"},
      // An entry inserted in the middle: the entries around it are kept.
      {R"({"s":{"list":[1,2,9,3],"v":"a"},"n":2})", 1,
       R"({"revision":2,"since":1,"values":{"n":2},"lists":{"s.list":[2,1,[9]]}})"},
      // The first entry gone.
      {R"({"s":{"list":[2,9,3],"v":"a"},"n":2})", 2, R"({"revision":3,"since":2,"values":{},"lists":{"s.list":[0,3,[]]}})"},
      // Nothing changed.
      {R"({"s":{"list":[2,9,3],"v":"a"},"n":2})", 3, R"({"revision":4,"since":3,"values":{},"lists":{}})"},
      // Repeated entries: a run of equal ones grown by one, the kept head and tail not
      // overlapping.
      {R"({"s":{"list":[2,9,9,3],"v":"a"},"n":2})", 4, R"({"revision":5,"since":4,"values":{},"lists":{"s.list":[2,1,[9]]}})"},
      // Objects and strings, compared by their text.
      {R"({"s":{"list":[{"id":"a"},{"id":"b"}],"v":"b\n"},"n":2})", 5,
       R"({"revision":6,"since":5,"values":{"s.v":"b\n"},"lists":{"s.list":[0,0,[{"id":"a"},{"id":"b"}]]}})"},
      {R"({"s":{"list":[{"id":"a"},{"id":"c"}],"v":"b\n"},"n":2})", 6,
       R"({"revision":7,"since":6,"values":{},"lists":{"s.list":[1,0,[{"id":"c"}]]}})"},
      // Entries whose texts run together alike ("123") are still told apart by where each ends.
      {R"({"s":{"list":[{"id":"a"},12,3],"v":"b\n"},"n":2})", 7,
       R"({"revision":8,"since":7,"values":{},"lists":{"s.list":[1,0,[12,3]]}})"},
      {R"({"s":{"list":[{"id":"a"},1,23],"v":"b\n"},"n":2})", 8,
       R"({"revision":9,"since":8,"values":{},"lists":{"s.list":[1,0,[1,23]]}})"},
      // The caller holds an older revision: all of it again.
      {R"({"s":{"list":[],"v":"b\n"},"n":2})", 5, R"({"revision":10,"answer":{"s":{"list":[],"v":"b\n"},"n":2}})"},
      // The answer's shape changed: all of it again.
      {R"({"s":{"list":[],"v":"b\n","w":0},"n":2})", 10, R"({"revision":11,"answer":{"s":{"list":[],"v":"b\n","w":0},"n":2}})"},
      {R"({"s":{"list":{},"v":"b\n","w":0},"n":2})", 11, R"({"revision":12,"answer":{"s":{"list":{},"v":"b\n","w":0},"n":2}})"},
  };
  AnswerChanges answers;
  for (const auto& step : steps) {
    JsonTree answer;
    parseJson(answer, step.answer, "the answer");
    const auto since = step.since == 0 ? std::nullopt : std::optional<std::uint64_t>(step.since);
    EXPECT_EQ(answers.answer(answer, since), step.sent) << step.answer;
  }
}

TEST(Answers, AnalysisOfAHeldDocumentChangedByPatchesIsThatOfTheDocumentHandedOverWhole) {
  // Each patch goes to the held document; the analyses (held between calls, renewed for
  // replaced and appended nodes, with the findings of the nodes a patch cannot reach kept) must be those
  // of an engine handed the resulting document whole.
  const char* document = R"({"nodes": [
    {"id": "email", "type": "datapoint", "data": {"label": "Email", "type": "string", "source": "retrieved"}},
    {"id": "users", "type": "table", "data": {"label": "Users", "columns": [{"name": "email", "type": "number"}]}},
    {"id": "form", "type": "component", "data": {"label": "Form", "captures": ["email", "gone"], "displays": []}},
    {"id": "check", "type": "transform", "data": {"label": "Check", "type": "validation"}},
    {"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "A", "transformId": "check"}]}},
    {"id": "dup", "type": "datapoint", "data": {"label": " email ", "type": "tbd"}}
  ], "edges": [
    {"id": "e1", "source": "users", "target": "email"},
    {"id": "e2", "source": "email", "target": "form"},
    {"id": "e3", "source": "form", "target": "email"}
  ], "screens": [{"id": "s1", "name": "Home", "regions": [{"id": "r1", "elementIds": ["dup"]}]}]})";
  const char* patches[] = {
      R"({"upsertNodes": [{"id": "email", "type": "datapoint", "data": {"label": "Mail", "type": "string", "source": "retrieved"}}]})",
      R"({"upsertNodes": [{"id": "users", "type": "table", "data": {"label": "People", "columns": [{"name": "mail", "type": "tbd"}]}}]})",
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": []}}]})",
      R"({"upsertNodes": [{"id": "check", "type": "actor", "data": {"label": "Mail"}}, {"id": "dup", "type": "image", "data": {}}]})",
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "B", "transformId": "form"}]}}]})",
      R"({"upsertNodes": [{"id": "email", "type": "datapoint", "data": {"label": "Mail"}}, {"id": "new", "type": "actor", "data": {"label": "New"}}]})",
      R"({"removeEdges": ["e3"], "upsertNodes": [{"id": "form", "type": "component", "data": {"label": "Form"}}]})",
      R"({"upsertNodes": [{"id": "new", "type": "actor", "data": {"label": "mail "}}]})",
      R"({"upsertNodes": [{"id": "t2", "type": "transform", "data": {"label": "MAIL", "type": "validation"}}, {"id": "t3", "type": "transform", "data": {"label": "mail", "type": "formula"}}]})",
      // A node leaves the label comparison by becoming a workflow member, and comes back,
      // without being replaced itself.
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "T", "transformId": "t2"}]}}]})",
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": []}}]})",
      // Two nodes trade labels; then one group breaks up while another forms.
      R"({"upsertNodes": [{"id": "t2", "type": "transform", "data": {"label": "Form", "type": "validation"}}, {"id": "form", "type": "component", "data": {"label": "mail"}}]})",
      R"({"upsertNodes": [{"id": "new", "type": "actor", "data": {"label": "form"}}, {"id": "check", "type": "actor", "data": {"label": ""}}]})",
      // The findings of a node's neighbours follow it: the table's column a data point reads
      // changes type, then the table becomes a transform (the data point's source kind).
      R"({"upsertNodes": [{"id": "users", "type": "table", "data": {"label": "People", "columns": [{"name": "mail", "type": "number"}]}}]})",
      R"({"upsertNodes": [{"id": "email", "type": "datapoint", "data": {"label": "Mail", "type": "string", "source": "retrieved"}}]})",
      R"({"upsertNodes": [{"id": "users", "type": "transform", "data": {"label": "People", "type": "formula"}}]})",
      // The only data point beside the component becomes an actor, then comes back.
      R"({"upsertNodes": [{"id": "email", "type": "actor", "data": {"label": "Mail"}}]})",
      R"({"upsertNodes": [{"id": "email", "type": "datapoint", "data": {"label": "Mail", "source": "captured"}}]})",
      // An edge makes a cycle, a node on it is relabelled, and the edge goes again.
      R"({"upsertEdges": [{"id": "e4", "source": "form", "target": "users"}, {"id": "e5", "source": "email", "target": "users"}]})",
      R"({"upsertNodes": [{"id": "form", "type": "component", "data": {"label": "Signup"}}]})",
      R"({"upsertNodes": [{"id": "users", "type": "transform", "data": {"label": "", "type": "formula"}}]})",
      // A node on the cycle becomes a workflow step: the cycle names it "Unknown".
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "U", "transformId": "users"}, {"name": "T", "transformId": "t2"}]}}]})",
      R"({"upsertNodes": [{"id": "users", "type": "transform", "data": {"label": "Users", "type": "formula"}}]})",
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "T", "transformId": "t2"}]}}]})",
      R"({"removeEdges": ["e5"]})",
      // A component's reference to a node in scope goes bad when the node becomes a step.
      R"({"upsertNodes": [{"id": "form", "type": "component", "data": {"label": "Signup", "displays": ["t3", "check"]}}]})",
      R"({"upsertNodes": [{"id": "flow", "type": "transform", "data": {"label": "Flow", "type": "workflow", "members": [{"name": "T", "transformId": "t3"}]}}]})",
      // A step becomes a workflow itself (nested), then a plain transform again, which its
      // workflow reads without naming anything else anew.
      R"({"upsertNodes": [{"id": "t3", "type": "transform", "data": {"label": "mail", "type": "workflow", "members": []}}]})",
      R"({"upsertNodes": [{"id": "t3", "type": "transform", "data": {"label": "mail", "type": "formula"}}]})",
      // Nodes far apart change in one step, one of them the last node.
      R"({"upsertNodes": [{"id": "t3", "type": "datapoint", "data": {"label": "Email", "type": "tbd"}}, {"id": "email", "type": "datapoint", "data": {"label": "email"}}]})",
      // The component's one data point is a node it feeds, which then becomes an actor.
      R"({"upsertNodes": [{"id": "email", "type": "actor", "data": {"label": "email"}}, {"id": "users", "type": "datapoint", "data": {"label": "Users"}}]})",
      R"({"upsertNodes": [{"id": "users", "type": "actor", "data": {"label": "Users"}}]})",
      // New unconnected nodes with fresh ids, one of each kind, each appended on its own.
      R"({"upsertNodes": [{"id": "n-point", "type": "datapoint", "data": {"label": "Amount", "type": "number"}}]})",
      R"({"upsertNodes": [{"id": "n-form", "type": "component", "data": {"label": "Pay", "captures": ["n-point", "soon"]}}]})",
      R"({"upsertNodes": [{"id": "n-calc", "type": "transform", "data": {"label": "Sum"}}]})",
      R"({"upsertNodes": [{"id": "n-table", "type": "table", "data": {"label": "Orders", "columns": []}}]})",
      R"({"upsertNodes": [{"id": "n-screen", "type": "screen", "data": {"label": "Checkout"}}]})",
      R"({"upsertNodes": [{"id": "n-image", "type": "image", "data": {"label": "Logo"}}]})",
      R"({"upsertNodes": [{"id": "n-actor", "type": "actor", "data": {"label": "Buyer"}}]})",
      // A new node whose label repeats others' (a group grows), then one that starts a group.
      R"({"upsertNodes": [{"id": "n-dup", "type": "actor", "data": {"label": " users"}}]})",
      R"({"upsertNodes": [{"id": "n-dup2", "type": "transform", "data": {"label": "SUM "}}]})",
      // A new node whose id a component already names: the component's findings change.
      R"({"upsertNodes": [{"id": "soon", "type": "datapoint", "data": {"label": "Soon"}}]})",
      // A new workflow naming nodes (they become steps), and a new node a workflow names.
      R"({"upsertNodes": [{"id": "n-flow", "type": "transform", "data": {"label": "Pay flow", "type": "workflow", "members": [{"name": "A", "transformId": "n-calc"}, {"name": "B", "transformId": "later-step"}]}}]})",
      R"({"upsertNodes": [{"id": "later-step", "type": "transform", "data": {"label": "Later", "type": "formula"}}]})",
      // Several appended between two analyses, a new node with a replaced one, then a
      // replace and a delete of appended nodes.
      R"([{"upsertNodes": [{"id": "m1", "type": "datapoint", "data": {"label": "M"}}]}, {"upsertNodes": [{"id": "m2", "type": "actor", "data": {"label": "m"}}]}, {"upsertNodes": [{"id": "m3", "type": "table", "data": {"label": "Three"}}, {"id": "n-table", "type": "table", "data": {"label": "Orders"}}]}])",
      R"({"upsertNodes": [{"id": "m2", "type": "actor", "data": {"label": "Two"}}, {"id": "m4", "type": "component", "data": {"label": "Four", "displays": ["m1"]}}]})",
      R"({"removeNodes": ["m1"], "removeEdges": []})",
      // An append and its undo.
      R"({"upsertNodes": [{"id": "undone", "type": "datapoint", "data": {"label": "Three"}}]})",
      R"({"removeNodes": ["undone"]})",
      // An edge to an id no node carries: a new node with another id moves that end's vertex
      // up; then a new node takes the id and joins the edge; and a new node on a cycle's side.
      R"({"upsertEdges": [{"id": "e6", "source": "m3", "target": "ghost"}, {"id": "e7", "source": "ghost", "target": "m3"}]})",
      R"({"upsertNodes": [{"id": "n-after", "type": "datapoint", "data": {"label": "After"}}]})",
      R"({"upsertNodes": [{"id": "ghost", "type": "transform", "data": {"label": "Ghost"}}]})",
      R"({"upsertNodes": [{"id": "n-last", "type": "transform", "data": {"label": "Ghost"}}]})",
  };
  Engine held = fresh();
  held.call("setDocument", std::string(R"({"document":)") + document + "}");
  for (const char* mode : {"design", "strict"}) held.call("analyse", std::string(R"({"mode":")") + mode + "\"}");
  for (const char* patch : patches) {
    // A list holds patches applied one after another before the next analysis.
    JsonTree steps;
    parseJson(steps, patch, "the patches");
    if (steps.IsArray()) {
      for (const Json& step : steps.GetArray()) held.call("applyPatch", R"({"patch":)" + writeJson(step) + "}");
    } else {
      held.call("applyPatch", std::string(R"({"patch":)") + patch + "}");
    }
    Engine whole = fresh();
    whole.call("setDocument", R"({"document":)" + held.call("getDocument", "") + "}");
    for (const char* method : {"analyse", "displayFacts", "analysisCount"}) {
      for (const char* mode : {"design", "strict"}) {
        const std::string args = std::string(R"({"mode":")") + mode + "\"}";
        EXPECT_EQ(held.call(method, args), whole.call(method, args)) << patch << " " << method << " " << mode;
      }
    }
    // The analysis is written from pieces kept apart; the validation alone is written whole.
    for (const char* mode : {"design", "strict"}) {
      const std::string args = std::string(R"({"mode":")") + mode + "\"}";
      JsonTree analysis;
      parseJson(analysis, held.call("analyse", args), "the analysis");
      EXPECT_EQ(writeJson(analysis["validation"]), whole.call("validate", args)) << patch << " " << mode;
    }
  }
}

TEST(Answers, AnalysisOfAHeldDocumentAfterRandomCreatesAndEditsIsThatOfTheDocumentHandedOverWhole) {
  // Seeded runs of the changes an agent makes: nodes of every kind created and edited (one
  // or a few at a time), with ids drawn from a small pool so that new nodes meet the ids
  // edges, workflows and components already name; now and then an edge or a deletion.
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  const std::vector<std::string> labels = {"Mail", " mail", "Name", "", "x"};
  const std::vector<std::string> kinds = {"datapoint", "component", "transform", "table",
                                          "screen",    "image",     "actor",     "workflow"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    const auto node = [&](const std::string& id) {
      const std::string kind = pick(kinds);
      std::string data = R"("label":)" + quoted(pick(labels));
      if (kind == "workflow") {
        data += R"(,"type":"workflow","members":[{"name":"S","transformId":)" + quoted(pick(ids)) +
                R"(},{"name":"T","transformId":)" + quoted(pick(ids)) + "}]";
      } else if (kind == "component") {
        data += R"(,"captures":[)" + quoted(pick(ids)) + "]";
      } else if (kind == "datapoint") {
        data += R"(,"source":")" + std::string(random() % 2 ? "retrieved" : "captured") + "\"";
      } else if (kind == "table") {
        data += R"(,"columns":[{"name":)" + quoted(pick(labels)) + R"(,"type":"number"}])";
      }
      return R"({"id":)" + quoted(id) + R"(,"type":")" + (kind == "workflow" ? "transform" : kind) +
             R"(","position":{"x":0,"y":0},"data":{)" + data + "}}";
    };
    Engine held = fresh();
    // Runs start from one node, from no nodes, and from a document without a node list.
    const std::string start[] = {R"({"nodes":[)" + node("a") + "]}", R"({"nodes":[]})", "{}"};
    held.call("setDocument", R"({"document":)" + start[seed % 3] + "}");
    for (int step = 0; step < 40; ++step) {
      std::string patch;
      const auto roll = random() % 10;
      if (roll < 7) {
        std::string nodes = node(pick(ids));
        if (roll == 0) nodes += "," + node(pick(ids));
        patch = R"({"upsertNodes":[)" + nodes + "]}";
      } else if (roll < 9) {
        patch = R"({"upsertEdges":[{"id":"e)" + std::to_string(step) + R"(","source":)" + quoted(pick(ids)) +
                R"(,"target":)" + quoted(pick(ids)) + "}]}";
      } else {
        patch = R"({"removeNodes":[)" + quoted(pick(ids)) + "]}";
      }
      try {
        held.call("applyPatch", R"({"patch":)" + patch + "}");
      } catch (const EngineError&) {
        continue;  // a patch the engine refuses (one id upserted twice) changes nothing
      }
      Engine whole = fresh();
      whole.call("setDocument", R"({"document":)" + held.call("getDocument", "") + "}");
      const std::string mode = random() % 3 ? "strict" : "design";
      const std::string args = R"({"mode":")" + mode + "\"}";
      ASSERT_EQ(held.call("analyse", args), whole.call("analyse", args))
          << "seed " << seed << " step " << step << " " << patch;
    }
  }
}

}  // namespace
