// The analyses where case tables cannot reach: label folding character by character, and
// diagrams too large to write out by hand.

#include "analysis/graph.hpp"
#include "analysis/structure.hpp"
#include "analysis/validation.hpp"
#include "model/document.hpp"
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace pelorant;

TEST(Text, FoldsLabelsAsTheEditorComparesThem) {
  // Expected values are what String.prototype.trim().toLowerCase() gives in a browser.
  const struct {
    const char* label;
    const char* folded;
  } cases[] = {
      {" Total ", "total"},
      {"\xC2\xA0\xC3\x89" "COLE\xE3\x80\x80", "\xC3\xA9" "cole"},                   // no-break and ideographic spaces, É
      {"\t\n x \r", "x"},
      {"\xEF\xBB\xBF" "BOM\xE2\x80\xA8", "bom"},                                     // byte-order mark, line separator
      {"   ", ""},
      {"", ""},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                       // İ keeps its dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},      // ΟΔΟΣ -> οδος, final sigma
      {"\xCE\xA3", "\xCF\x83"},                                                      // Σ alone -> σ
      {"\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82 \xCF\x83\xCE\xB1\xCF\x82"},
      {"\xD0\x9F\xD0\xA0\xD0\x98 \xD0\x81\xD0\xB6", "\xD0\xBF\xD1\x80\xD0\xB8 \xD1\x91\xD0\xB6"},  // ПРИ Ёж
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},                      // full-width ＡＢ
      {"\xC5\xB8\xC4\xB2\xC4\xB9\xC5\xBD\xC7\x8D\xC7\x9E\xC8\x98\xD4\xB1",           // ŸĲĹŽǍǞȘԱ
       "\xC3\xBF\xC4\xB3\xC4\xBA\xC5\xBE\xC7\x8E\xC7\x9F\xC8\x99\xD5\xA1"},
      {"\xC7\x85\xC7\x84", "\xC7\x86\xC7\x86"},                                      // ǅǄ -> ǆǆ
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                                  // ẞ -> ß
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},                      // 日本 unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(foldLabel(c.label), c.folded) << c.label;
}

TEST(Text, ChecksUtf8AndClipsAtCharacterBoundaries) {
  const std::pair<const char*, bool> texts[] = {
      {"plain", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},          // an overlong form
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // a stray continuation byte
  };
  for (const auto& [text, valid] : texts) EXPECT_EQ(isUtf8(text), valid) << text;

  const struct {
    const char* text;
    std::size_t most;
    const char* clipped;
  } clips[] = {
      {"short", 80, "short"},
      {"abcdef", 3, "abc\xE2\x80\xA6"},
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xE2\x80\xA6"},                 // never half of "é"
      {"a\xF0\x9F\x98\x80", 4, "a\xE2\x80\xA6"},                      // nor of an emoji
      {"a\xFF" "b", 80, "a\xEF\xBF\xBD" "b"},                          // a byte that is no character
      {"\xED\xA0\x80", 80, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // each byte of a surrogate
  };
  for (const auto& c : clips) {
    const std::string clipped = clipText(c.text, c.most);
    EXPECT_EQ(clipped, c.clipped) << c.text;
    EXPECT_TRUE(isUtf8(clipped)) << c.text;
  }
  EXPECT_EQ(quoteText(std::string(10'000'000, 'x')).size(), 80u + 3 + 2);
}

// A chain of actors n0 -> n1 -> ... -> n(size-1) -> n0.
Document ring(std::size_t size) {
  std::string text = R"({"nodes":[)";
  for (std::size_t i = 0; i < size; ++i) {
    text += (i ? "," : "") + std::string(R"({"id":"n)") + std::to_string(i) + R"(","type":"actor","data":{}})";
  }
  text += R"(],"edges":[)";
  for (std::size_t i = 0; i < size; ++i) {
    text += (i ? "," : "") + std::string(R"({"id":"e)") + std::to_string(i) + R"(","source":"n)" + std::to_string(i) +
            R"(","target":"n)" + std::to_string((i + 1) % size) + "\"}";
  }
  return Document::parse(text + "]}");
}

TEST(Validation, FollowsLongChainsWithoutExhaustingTheStack) {
  constexpr std::size_t kSize = 200000;
  const Document doc = ring(kSize);
  const DocumentIndex index(doc);
  const FlowGraph graph(index);
  const ValidationResult result = validate(graph, EditorMode::Strict);
  ASSERT_EQ(result.cycles.size(), 1u);
  // The cycle is counted whole and listed by its first nodes, then its first node again.
  EXPECT_EQ(result.cycles[0].nodeCount, kSize);
  ASSERT_EQ(result.cycles[0].nodeIds.size(), kMostCycleNodes + 1);
  EXPECT_EQ(result.cycles[0].nodeIds.front(), "n0");
  EXPECT_EQ(result.cycles[0].nodeIds[kMostCycleNodes - 1], "n" + std::to_string(kMostCycleNodes - 1));
  EXPECT_EQ(result.cycles[0].nodeIds.back(), "n0");
  EXPECT_EQ(result.cycles[0].labels.size(), kMostCycleNodes + 1);
  EXPECT_EQ(result.cycles[0].labels.back(), "Unknown");
  EXPECT_EQ(result.total, 1u);
  EXPECT_EQ(analyseStructure(graph).nodesConsidered, kSize);
}

TEST(Validation, CountsEveryCycleButListsAFewOfBoundedLength) {
  // A chain n0 -> ... -> n3999 with an edge from every node back to n0: 3,999 cycles of
  // 2 to 4,000 nodes, some 8 million nodes if each were listed in full.
  constexpr std::size_t kSize = 4000;
  std::string text = R"({"nodes":[)";
  for (std::size_t i = 0; i < kSize; ++i) {
    text += (i ? "," : "") + std::string(R"({"id":"n)") + std::to_string(i) + R"(","type":"actor","data":{}})";
  }
  text += R"(],"edges":[)";
  for (std::size_t i = 0; i + 1 < kSize; ++i) {
    text += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) + R"(","source":"n)" + std::to_string(i) +
            R"(","target":"n)" + std::to_string(i + 1) + "\"}";
  }
  for (std::size_t i = 1; i < kSize; ++i) {
    text += R"(,{"id":"b)" + std::to_string(i) + R"(","source":"n)" + std::to_string(i) + R"(","target":"n0"})";
  }
  const Document doc = Document::parse(text + "]}");
  const DocumentIndex index(doc);
  for (const EditorMode mode : {EditorMode::Strict, EditorMode::Design}) {
    const ValidationResult result = validate(FlowGraph(index), mode);
    EXPECT_EQ(result.cycleCount, kSize - 1);
    EXPECT_EQ(result.total, kSize - 1);
    EXPECT_EQ(result.errorCount, mode == EditorMode::Strict ? kSize - 1 : 0);
    ASSERT_EQ(result.cycles.size(), kMostListedCycles);
    std::size_t listed = 0;
    for (std::size_t k = 0; k < result.cycles.size(); ++k) {
      const Cycle& cycle = result.cycles[k];
      listed += cycle.nodeIds.size();
      ASSERT_LE(cycle.nodeIds.size(), kMostCycleNodes + 1);
      EXPECT_EQ(cycle.nodeIds.size(), std::min(cycle.nodeCount, kMostCycleNodes) + 1);
      EXPECT_EQ(cycle.nodeIds.front(), "n0");
      EXPECT_EQ(cycle.nodeIds.back(), "n0");
    }
    // The search goes down the chain first, so it closes the longest cycle first.
    EXPECT_EQ(result.cycles[0].nodeCount, kSize);
    EXPECT_EQ(result.cycles[99].nodeCount, kSize - 99);
    EXPECT_LE(listed, kMostListedCycles * (kMostCycleNodes + 1));
  }
}

TEST(Validation, NodesSharingAnIdShareTheirEdgesAndOneSeverity) {
  const Document doc = Document::parse(R"({"nodes": [
      {"id": "x", "type": "datapoint", "data": {"label": "Twin", "source": "inferred"}},
      {"id": "x", "type": "transform", "data": {"label": "Twin", "type": "formula"}},
      {"id": "c", "type": "component", "data": {"label": "Form"}}
    ], "edges": [{"id": "e", "source": "c", "target": "x"}]})");
  const DocumentIndex index(doc);
  const ValidationResult result = validate(FlowGraph(index), EditorMode::Strict);
  // Both nodes are fed by the component: the data point by the wrong kind, the transform
  // has its input but no output.
  ASSERT_EQ(result.datapointSources.size(), 1u);
  EXPECT_EQ(result.datapointSources[0].rule, Rule::WrongSourceType);
  ASSERT_EQ(result.transforms.size(), 1u);
  EXPECT_EQ(result.transforms[0].rule, Rule::NoOutputs);
  EXPECT_TRUE(result.orphans.empty());
  ASSERT_EQ(result.nodeSeverities.size(), 1u);
  EXPECT_EQ(result.nodeSeverities[0].first, "x");
  EXPECT_EQ(result.nodeSeverities[0].second, Severity::Error);
}

}  // namespace
