// Specification files end to end through the method table: the golden files (export,
// import, export again), and hostile files that must give a clear error, never a crash.
//
// PELORANT_UPDATE_GOLDEN=1 rewrites the expected files from what the engine writes; read
// the difference before committing it.

#include "rpc/engine.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using pelorant::Json;
using pelorant::JsonTree;

// The closing slash matters, since file names from the manifest are appended directly.
const std::string kGolden = std::string(PELORANT_CASES_DIR) + "/golden/";

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a missing golden file shows up as a failed comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ids run id-1, id-2 and so on and the clock stands still, so the same input gives the same output
// on each run. Every call makes its own counter, which copies of the lambda share through the
// pointer.
pelorant::Engine testEngine() {
  auto counter = std::make_shared<int>(0);
  return pelorant::Engine([counter] { return "id-" + std::to_string(++*counter); },
                          [] { return std::string("2026-01-01T00:00:00.000Z"); });
}

// Returns the text quoted and escaped, ready to be pasted into a request as a JSON value; the tree
// only lends its allocator.
std::string jsonText(std::string_view text) {
  JsonTree tree;
  return pelorant::writeJson(pelorant::jsonString(text, tree.GetAllocator()));
}

struct Imported {
  std::string document;     // JSON text
  std::string projectName;  // JSON text of the string
};

// The format is pasted in unescaped, so it must be a plain word, while the text goes through
// jsonText. Both results stay JSON text so that exportText can splice them into its arguments
// unchanged.
Imported importText(const std::string& text, const std::string& format) {
  pelorant::Engine engine = testEngine();
  JsonTree answer;
  pelorant::parseJson(answer,
                      engine.call("importSpec", R"({"format":")" + format + R"(","text":)" + jsonText(text) + "}"),
                      "the answer");
  return {pelorant::writeJson(answer["document"]), pelorant::writeJson(answer["projectName"])};
}

// Expects document and projectName to be JSON already, but mode to be a bare word. An empty mode
// leaves the member out of the request instead of sending an empty string.
std::string exportText(const std::string& document, const std::string& projectName, const std::string& mode) {
  pelorant::Engine engine = testEngine();
  std::string args = R"({"document":)" + document + R"(,"projectName":)" + projectName;
  if (!mode.empty()) args += R"(,"mode":")" + mode + "\"";
  JsonTree answer;
  pelorant::parseJson(answer, engine.call("exportSpec", args + "}"), "the answer");
  return std::string(pelorant::view(answer["text"]));
}

// Compares with a golden file (a final line end in the file is not part of the text), or
// rewrites it when asked to.
void expectGolden(const std::string& text, const std::string& name) {
  const std::string path = kGolden + name;
  // Only the variable's presence counts, so even an empty value rewrites the files. Nothing is
  // compared here in that case, while expectFixedPoint still checks.
  if (std::getenv("PELORANT_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text << "\n";
    return;
  }
  std::string expected = readFile(path);
  // Takes off exactly the one line end that the rewrite adds. A text that itself ends in a line
  // end is stored with two and keeps one, so the difference is still noticed.
  if (expected.ends_with("\n")) expected.pop_back();
  EXPECT_EQ(text, expected) << "differs from golden/" << name;
}

// Importing a written file and writing it again changes nothing any more.
void expectFixedPoint(const std::string& text, const std::string& mode) {
  const Imported again = importText(text, "json");
  EXPECT_EQ(exportText(again.document, again.projectName, mode), text) << "not a fixed point";
}

TEST(SpecFileGolden, ExportImportExport) {
  JsonTree manifest;
  pelorant::parseJson(manifest, readFile(kGolden + "manifest.json"), "manifest.json");
  // The first export and the export after a reimport have separate golden files, because the first
  // round trip may change the text. Only the second text has to be a fixed point.
  for (const auto& entry : manifest["exports"].GetArray()) {
    SCOPED_TRACE(std::string(pelorant::view(entry["name"])));
    const std::string mode(pelorant::stringOr(entry, "mode", {}));
    const std::string written = exportText(readFile(kGolden + std::string(pelorant::view(entry["document"]))),
                                           pelorant::writeJson(entry["projectName"]), mode);
    expectGolden(written, std::string(pelorant::view(entry["file"])));
    const Imported imported = importText(written, "json");
    const std::string rewritten = exportText(imported.document, imported.projectName, mode);
    expectGolden(rewritten, std::string(pelorant::view(entry["reimported"])));
    expectFixedPoint(rewritten, mode);
  }
  // These entries start from a file in the format the manifest names, so the first text written is
  // already the result of an import and must be stable at once.
  for (const auto& entry : manifest["imports"].GetArray()) {
    SCOPED_TRACE(std::string(pelorant::view(entry["name"])));
    const std::string mode(pelorant::stringOr(entry, "mode", {}));
    const Imported imported = importText(readFile(kGolden + std::string(pelorant::view(entry["file"]))),
                                         std::string(pelorant::view(entry["format"])));
    const std::string written = exportText(imported.document, imported.projectName, mode);
    expectGolden(written, std::string(pelorant::view(entry["exported"])));
    expectFixedPoint(written, mode);
  }
}

// Returns the message for the caller to compare and checks the error code itself. An accepted file
// is reported with ADD_FAILURE, because the fatal FAIL cannot be used in a function that returns a
// value.
std::string importError(const std::string& text, const std::string& format) {
  pelorant::Engine engine = testEngine();
  try {
    engine.call("importSpec", R"({"format":")" + format + R"(","text":)" + jsonText(text) + "}");
  } catch (const pelorant::EngineError& e) {
    EXPECT_EQ(e.code(), "bad-file") << e.what();
    return e.what();
  }
  ADD_FAILURE() << "the file was accepted";
  return {};
}

TEST(SpecFileHostile, DeepNestingOfSeveralMegabytesIsRefused) {
  // Three MiB of open brackets: the 257th is the first beyond 256 levels, hence column 257 in both
  // messages.
  const std::string opening(3 << 20, '[');
  EXPECT_EQ(importError(opening, "json"),
            "Invalid JSON: JSON parse error: nested deeper than 256 levels (at line 1, column 257)");
  EXPECT_EQ(importError(opening, "yaml"), "Invalid YAML: Nesting deeper than 256 levels at line 1, column 257");
  std::string blocks;
  for (int i = 0; i < 300; ++i) blocks += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  EXPECT_EQ(importError(blocks, "yaml"), "Invalid YAML: Nesting deeper than 256 levels at line 257, column 257");
  std::string dashes;
  // Each "- " opens a sequence inside the last and takes two columns, so the 257th dash stands at
  // 2 * 256 + 1 = 513.
  for (int i = 0; i < 100000; ++i) dashes += "- ";
  EXPECT_EQ(importError(dashes, "yaml"), "Invalid YAML: Nesting deeper than 256 levels at line 1, column 513");
}

TEST(SpecFileHostile, FilesAboveTheSizeBoundAreRefusedBeforeReading) {
  // The text is YAML with a long comment and is not JSON at all. Getting the same size message for
  // both formats shows that the size is tested before the parser sees the text.
  const std::string huge = "version: 1\n#" + std::string(17 << 20, 'x');
  for (const char* format : {"json", "yaml"}) {
    EXPECT_EQ(importError(huge, format), "The file is too large to import (17.0 MB; the limit is 16 MB).");
  }
}

TEST(SpecFileHostile, AnExportLargerThanTheImportTakesIsRefused) {
  // A file that could never be read back is not written: a label of 17 MB.
  pelorant::Engine engine = testEngine();
  const std::string document = R"({"nodes":[{"id":"a","type":"datapoint","data":{"label":)" +
                               jsonText(std::string(17 << 20, 'x')) + R"(}}],"edges":[]})";
  try {
    engine.call("exportSpec", R"({"document":)" + document + "}");
    FAIL() << "no error";
  } catch (const pelorant::EngineError& e) {
    EXPECT_EQ(e.code(), "too-large");
    EXPECT_STREQ(e.what(), "the file would be 17.0 MB, more than the 16 MB an import takes");
  }
}

TEST(SpecFileHostile, AliasBombsStopAtTheBound) {
  // Nine levels of ten aliases each: a billion copies if nothing stopped it.
  std::string bomb = "version: 1\na0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each line refers ten times to the line before: a1 stands for 100 strings, a2 for 1,000, and so
  // on up to a9.
  for (int i = 1; i < 10; ++i) {
    const std::string previous = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) bomb += (k ? ", " : "") + previous;
    bomb += "]\n";
  }
  // Searches within the message, so the rest of its wording is not fixed by this test.
  EXPECT_NE(importError(bomb, "yaml").find("Invalid YAML: Aliases repeat too much data (more than 16 MiB)"),
            std::string::npos);
}

TEST(SpecFileHostile, ALargeOrdinaryFileIsRead) {
  // About 5 MB of YAML: 20,000 data points and as many flows.
  std::string yaml = "version: 1.2.0\nmetadata: {projectName: Large}\ncomponents: []\ntransforms: []\ndataPoints:\n";
  std::string flows = "dataFlow:\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string id = "dp-" + std::to_string(i);
    yaml += "  - id: " + id + "\n    label: Data point number " + std::to_string(i) +
            "\n    type: string\n    source: captured\n    sourceDefinition: " + std::string(150, 'd') + "\n";
    // The modulo closes the ring: dp-19999 flows to dp-0, so every edge has an existing target and
    // none should be skipped.
    flows += "  - {from: " + id + ", to: dp-" + std::to_string((i + 1) % 20000) + "}\n";
  }
  yaml += flows;
  // Guards the test's own premise: if the generated entries shrank below 4 MiB in total, it would
  // no longer show that large files are read.
  ASSERT_GT(yaml.size(), std::size_t{4} << 20);
  pelorant::Engine engine = testEngine();
  JsonTree answer;
  pelorant::parseJson(answer, engine.call("importSpec", R"({"format":"yaml","text":)" + jsonText(yaml) + "}"), "answer");
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(pelorant::writeJson(answer["statistics"]),
            R"({"dataPoints":20000,"components":0,"transforms":0,"tables":0,"actors":0,"edges":20000,"skippedEdges":0,"skippedNodes":0})");
  EXPECT_EQ(answer["warnings"].Size(), 0u);
}

}  // namespace
