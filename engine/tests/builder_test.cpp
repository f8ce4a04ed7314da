// The canvas builder beyond its case tables: where a row of new nodes goes, how loaded files
// are cut to fit the prompt, and the bounds that keep an untrusted reply from doing harm.

#include "builder/prompt.hpp"
#include "builder/reply.hpp"
#include "rpc/engine.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pelorant::Json;
using pelorant::JsonTree;

pelorant::Engine engine() {
  auto counter = std::make_shared<int>(0);
  return pelorant::Engine([counter] { return "id-" + std::to_string(++*counter); },
                          [] { return std::string("2026-01-01T00:00:00.000Z"); });
}

std::string createNodes(int count) {
  std::string actions = "[";
  for (int i = 0; i < count; ++i) {
    actions += std::string(i > 0 ? "," : "") + R"({"type":"create_node","nodeType":"datapoint","label":"N)" +
               std::to_string(i) + "\"}";
  }
  return actions + "]";
}

TEST(CanvasBuilder, SixNewNodesOnAnEmptyCanvasFillARowOfFiveThenWrap) {
  auto e = engine();
  JsonTree answer;
  pelorant::parseJson(answer,
                      e.call("applyReply", R"({"document":{"nodes":[],"edges":[]},"actions":)" + createNodes(6) + "}"),
                      "answer");
  std::vector<std::pair<double, double>> places;
  for (const auto& node : answer["patch"]["upsertNodes"].GetArray()) {
    places.emplace_back(node["position"]["x"].GetDouble(), node["position"]["y"].GetDouble());
  }
  const std::vector<std::pair<double, double>> expected{{100, 100}, {320, 100}, {540, 100},
                                                        {760, 100}, {980, 100}, {100, 260}};
  EXPECT_EQ(places, expected);
}

TEST(CanvasBuilder, FilesAreCutAt4000CharactersAndLeftOutPast16000InTotal) {
  const std::string long5000(5000, 'a');
  const std::string text = pelorant::builder::filesText({{"big.ts", long5000}});
  EXPECT_EQ(text, "### File: big.ts\n```\n" + std::string(4000, 'a') + "\n... [truncated]\n```");

  std::vector<pelorant::builder::SourceFile> five;
  for (int i = 0; i < 5; ++i) five.push_back({"f" + std::to_string(i) + ".ts", std::string(4000, 'x')});
  const std::string joined = pelorant::builder::filesText(five);
  EXPECT_NE(joined.find("### File: f2.ts"), std::string::npos);
  EXPECT_EQ(joined.find("### File: f3.ts"), std::string::npos);
  EXPECT_EQ(joined.find("### File: f4.ts"), std::string::npos);

  // Characters, not bytes: a cut never splits one, and "é" counts once.
  const std::string accents = pelorant::builder::filesText({{"u.md", std::string(4000, 'a') + "é"}});
  EXPECT_EQ(accents, "### File: u.md\n```\n" + std::string(4000, 'a') + "\n... [truncated]\n```");
  std::string exactly;
  for (int i = 0; i < 4000; ++i) exactly += "é";
  EXPECT_EQ(pelorant::builder::filesText({{"u.md", exactly}}), "### File: u.md\n```\n" + exactly + "\n```");
}

TEST(CanvasBuilder, AnUntrustedReplyIsBounded) {
  // Too large to read at all: a clear error, not a partial reading.
  try {
    pelorant::builder::parseReply(std::string(pelorant::builder::kMaxReplyBytes + 1, ' '));
    FAIL() << "a reply over the limit was read";
  } catch (const pelorant::EngineError& e) {
    EXPECT_EQ(e.code(), "too-large");
  }

  // Beyond the number of actions a turn takes: the first ones only, and a problem saying so.
  const auto many = pelorant::builder::parseReply("<actions>" + createNodes(250) + "</actions>");
  EXPECT_EQ(many.actions->Size(), pelorant::builder::kMaxActions);
  ASSERT_EQ(many.problems.size(), 1u);
  EXPECT_EQ(many.problems[0], "Only the first 200 actions of the reply were read");

  // Oversized labels and data, and deep nesting, fail that action only.
  auto e = engine();
  std::string deep = "1";
  for (int i = 0; i < 40; ++i) deep = "[" + deep + "]";
  const std::string actions = R"([{"type":"create_node","nodeType":"datapoint","label":")" + std::string(501, 'L') +
                              R"("},{"type":"create_node","nodeType":"datapoint","label":"Deep","data":{"x":)" + deep +
                              R"(}},{"type":"create_node","nodeType":"datapoint","label":"Big","data":{"x":")" +
                              std::string(70000, 'b') +
                              R"("}},{"type":"create_node","nodeType":"datapoint","label":"Fine"}])";
  JsonTree answer;
  pelorant::parseJson(answer, e.call("applyReply", R"({"document":{"nodes":[]},"actions":)" + actions + "}"), "answer");
  const auto& results = answer["results"];
  ASSERT_EQ(results.Size(), 4u);
  EXPECT_STREQ(results[0]["message"].GetString(), "Malformed create_node: \"label\" is longer than 500 characters");
  EXPECT_STREQ(results[1]["message"].GetString(), "Malformed create_node: \"data\" is too large or too deeply nested");
  EXPECT_STREQ(results[2]["message"].GetString(), "Malformed create_node: \"data\" is too large or too deeply nested");
  EXPECT_TRUE(results[3]["success"].GetBool());
  EXPECT_EQ(answer["patch"]["upsertNodes"].Size(), 1u);
}

TEST(CanvasBuilder, ATurnIsOnePatchThatGivesTheDiagramAfterAllItsActions) {
  // Made, connected, renamed and deleted in one turn: the patch holds only what is left.
  auto e = engine();
  e.call("setDocument", R"({"document":{"nodes":[{"id":"a","type":"datapoint","position":{"x":0,"y":0},
    "data":{"label":"A"}}],"edges":[]}})");
  JsonTree answer;
  pelorant::parseJson(answer, e.call("applyReply", R"({"actions":[
      {"type":"create_node","nodeType":"datapoint","label":"Temp"},
      {"type":"create_edge","source":"a","target":"temp"},
      {"type":"update_node","nodeRef":"A","data":{"label":"Renamed"}},
      {"type":"delete_node","nodeRef":"Temp"}]})"),
                      "answer");
  const Json& patch = answer["patch"];
  EXPECT_FALSE(patch.HasMember("removeNodes")) << pelorant::writeJson(patch);
  EXPECT_FALSE(patch.HasMember("upsertEdges")) << pelorant::writeJson(patch);
  ASSERT_EQ(patch["upsertNodes"].Size(), 1u);
  EXPECT_STREQ(patch["upsertNodes"][0]["data"]["label"].GetString(), "Renamed");
  // The held document is left to the caller, who applies the patch.
  JsonTree held;
  pelorant::parseJson(held, e.call("getDocument", ""), "held");
  EXPECT_STREQ(held["nodes"][0]["data"]["label"].GetString(), "A");
}

}  // namespace
