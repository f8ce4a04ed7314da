// The method table's promises that a case table cannot show: answers right at the nesting
// limit, the held document after a refused change, and messages that quote what came in.

#include "rpc/engine.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
