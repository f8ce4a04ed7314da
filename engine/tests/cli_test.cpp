// pelorant-cli as a person or a script uses it: a real process, stdin in, stdout out.

#include <gtest/gtest.h>

#include "support/json.hpp"

#include <rapidjson/pointer.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the built command-line program through a shell and checks its exit status, standard
// output and standard error. A test passes an argument string and the standard input text to
// runCli, looks at the status first with the error text as the failure message, then parses the
// output as JSON and compares parts of it. Accepted runs are expected to end with 0, refused ones
// with 2 and a message on standard error. Inputs that must be named on the command line are
// written to the test's temporary folder first, with the process id in the name.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The arguments go into the shell command unquoted, so a caller may use shell syntax in them, as
// the printf row below does, and must quote whatever the shell would split or expand. popen in "r"
// mode carries standard output only, which is why the input and the error text travel through
// files.
CliRun runCli(const std::string& arguments, const std::string& input) {
  // Unique names: ctest runs tests of this file in parallel processes.
  static int calls = 0;
  // The process id separates parallel processes, and the counter separates calls within one: the
  // second call in process 4711 uses "cli-4711-2-in.json" and "cli-4711-2-err.txt".
  const std::string stem = testing::TempDir() + "/cli-" + std::to_string(getpid()) + "-" + std::to_string(++calls);
  const std::string inPath = stem + "-in.json", errPath = stem + "-err.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(inPath) << input;
  const std::string command = std::string(PELORANT_CLI) + " " + arguments + " < " + inPath + " 2> " + errPath;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  // fread returns 0 at the end of the output, which ends the loop. Appending by count keeps zero
  // bytes, and draining the pipe before pclose means a long output cannot leave the program
  // blocked on a full pipe.
  std::array<char, 4096> buffer{};
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // pclose waits for the command to end, so the error file is complete when it is read below. It
  // returns a wait status, from which WEXITSTATUS takes the exit code.
  const int status = WEXITSTATUS(pclose(pipe));
  std::ifstream errFile(errPath);
  std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
  std::remove(inPath.c_str());
  std::remove(errPath.c_str());
  return {status, out, err};
}

// The placement has a position and the screen a width, but no height is given, and the edge's
// target "dp2" names no node here. The expected values in the tests depend on these details, so
// change them together.
const char* kLegacyDocument = R"({
  "nodes": [{"id": "dp", "type": "datapoint", "position": {"x": 400, "y": 80}, "data": {"label": "Email"}}],
  "edges": [{"id": "e", "source": "dp", "target": "dp2", "type": "default"}],
  "backgroundImage": {"url": "https://example.com/wire.png", "width": 800, "height": 600, "opacity": 0.5},
  "subCanvases": [{
    "id": "s1", "name": "Sign up", "screenshotUrl": "blob:x", "screenshotWidth": 390,
    "placements": [{"id": "p1", "sourceNodeId": "dp", "position": {"x": 2, "y": 1}}]
  }]
})";

// The old fields must be gone and their content moved: the background image and the sub-canvas
// each become a node, and the sub-canvas also becomes an entry in "screens".
TEST(Cli, NormalisesALegacyDocumentFromStdin) {
  const CliRun run = runCli("normalise", kLegacyDocument);
  ASSERT_EQ(run.status, 0) << run.err;
  pelorant::JsonTree doc;
  pelorant::parseJson(doc, run.out, "output");
  // A pointer that leads nowhere gives "<absent>", which is not JSON and so cannot be mistaken for
  // a value. Real values come back as JSON text, so expected strings carry their own quotes.
  auto text = [&](const char* pointer) {
    const auto* value = rapidjson::Pointer(pointer).Get(doc);
    return value == nullptr ? std::string("<absent>") : pelorant::writeJson(*value);
  };
  EXPECT_EQ(text("/subCanvases"), "<absent>");
  EXPECT_EQ(text("/backgroundImage"), "<absent>");
  // One node was given. The image node is put before it at index 0 and the screen node after it at
  // index 2, which leaves "dp" at index 1.
  EXPECT_EQ(doc["nodes"].Size(), 3u);
  EXPECT_EQ(text("/nodes/0/type"), "\"image\"");
  EXPECT_EQ(text("/nodes/0/data/url"), "\"https://example.com/wire.png\"");
  EXPECT_EQ(text("/nodes/2/type"), "\"screen\"");
  EXPECT_EQ(text("/nodes/2/data/screenId"), "\"s1\"");
  EXPECT_EQ(text("/screens/0/imageUrl"), "\"blob:x\"");
  EXPECT_EQ(text("/screens/0/imageWidth"), "390");
  // The input gives no screenshotHeight, so 1080 is filled in, while the given width of 390 is
  // kept.
  EXPECT_EQ(text("/screens/0/imageHeight"), "1080");
  // The placement's own position of 2, 1 is not carried over; the region starts at 0, 0.
  EXPECT_EQ(text("/screens/0/regions/0/position"), R"({"x":0,"y":0})");
  // The former type "default" is kept as data.edgeType, while the edge's own type becomes "typed".
  EXPECT_EQ(text("/edges/0/type"), "\"typed\"");
  EXPECT_EQ(text("/edges/0/data/edgeType"), "\"default\"");
  // New ids are version-4 UUIDs.
  const std::string id(pelorant::view(doc["nodes"][0]["id"]));
  EXPECT_EQ(id.size(), 36u);
  // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the version.
  EXPECT_EQ(id[14], '4');
}

// The rows cover broken JSON, wrong shapes, unknown names, missing values and unreadable files. In
// the last row the shell's printf produces the byte 0xFF, which never occurs in UTF-8. That
// literal needs the "sh" delimiter because its text contains a parenthesis followed by a quote,
// which would end a plain raw string.
TEST(Cli, BadInputGivesAMessageAndStatusTwo) {
  const struct {
    const char* args;
    const char* input;
    const char* message;
  } cases[] = {
      {"normalise", "{\"nodes\": [", "pelorant-cli: the input is not valid JSON"},
      {"normalise", "[]", "pelorant-cli: document must be an object, not a list"},
      {"normalise", R"({"edges": {"id": 7}})", "edges must be a list, not an object"},
      {"frobnicate", "{}", "unknown command \"frobnicate\""},
      {"normalise --mode strict", "{}", "unknown option --mode for normalise"},
      {"call noSuchMethod", "{}", "unknown method \"noSuchMethod\""},
      {"call", "{}", "usage: pelorant-cli call METHOD [FILE]"},
      {"normalise /no/such/file.json", "", "cannot read /no/such/file.json"},
      {"validate --mode loose", "{}", "mode must be \"strict\" or \"design\", not \"loose\""},
      {"validate --mode", "{}", "option --mode needs a value"},
      {"validate", R"({"nodes": 3})", "nodes must be a list"},
      // Text the engine cannot hold, whether in the input or in an option.
      {"call reverseHandle", R"({"handle": "\udc00"})", "\\udc00 is a lone surrogate"},
      {R"sh(export-spec --name "$(printf '\377')")sh", R"({"nodes": []})", "the value of option --name is not UTF-8 text"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the arguments in
  // each message tell which row it was.
  for (const auto& c : cases) {
    const CliRun run = runCli(c.args, c.input);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_TRUE(run.out.empty()) << c.args;
    // Only a part of the error text is compared, so a row may leave out the program's prefix or
    // the rest of the message.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
}

// The same document is judged in both modes: the unconnected actor is a hint that leaves export
// open in design mode, and an error that blocks it in strict mode. Without --mode the answer is
// that of design mode.
TEST(Cli, ValidatesAStoredDocumentInEitherMode) {
  // A legacy document: its screen comes from subCanvases, as the editor would load it.
  const char* document = R"({
    "nodes": [{"id": "a", "type": "actor", "data": {"label": "Auditor"}}],
    "edges": [],
    "subCanvases": [{"id": "s1", "name": "Blank"}]
  })";
  // The third row names this file and sends empty standard input, so its answer can come only from
  // the file.
  const std::string inPath = testing::TempDir() + "/cli-validate-" + std::to_string(getpid()) + ".json";
  std::ofstream(inPath) << document;
  // The args field owns its text because the third row is built by concatenation; a plain pointer
  // into that temporary string would dangle by the time the loop runs.
  const struct {
    std::string args;
    std::string input;
    const char* mode;
    const char* orphanSeverity;
    const char* canExport;
  } cases[] = {
      {"validate", document, "design", "hint", "true"},
      {"validate --mode strict", document, "strict", "error", "false"},
      {"validate --mode design " + inPath, "", "design", "hint", "true"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(c.args, c.input);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    pelorant::JsonTree out;
    pelorant::parseJson(out, run.out, "output");
    auto text = [&](const char* pointer) {
      const auto* value = rapidjson::Pointer(pointer).Get(out);
      return value == nullptr ? std::string("<absent>") : pelorant::writeJson(*value);
    };
    EXPECT_EQ(text("/validation/mode"), std::string("\"") + c.mode + "\"") << c.args;
    EXPECT_EQ(text("/validation/orphanIssues/0/severity"), std::string("\"") + c.orphanSeverity + "\"") << c.args;
    EXPECT_EQ(text("/validation/screenIssues/0/screenId"), "\"s1\"") << c.args;
    // The two are the orphan "a" and the issue on screen "s1". The total is the same in both
    // modes; only the severity differs.
    EXPECT_EQ(text("/validation/totalIssues"), "2") << c.args;
    EXPECT_EQ(text("/validation/canExport"), c.canExport) << c.args;
    EXPECT_EQ(text("/structure/orphans/0/nodeId"), "\"a\"") << c.args;
    EXPECT_EQ(text("/analysisCount"), "3") << c.args;
    // These are raw strings, so each \n stays a backslash and an n, as writeJson escapes a line
    // break. The two adjacent literals join into one JSON string.
    EXPECT_EQ(text("/fixPrompt"),
              R"("Analyse my Pelorant project and fix the following issues:\n- 1 orphan node: Auditor\n\n)"
              R"(Make all connections logically sound and assign appropriate source types.")")
        << c.args;
  }
  std::remove(inPath.c_str());
}

// Binary mode keeps the bytes as stored, which the exact comparison with the golden file relies
// on.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file with the given name in the test's temporary folder; removed with the object.
struct TempFile {
  std::string path;
  // The given name stays at the end of the path so that its extension survives, since import-spec
  // chooses the format by it. Two objects with the same name in one process would share one file.
  TempFile(const std::string& name, const std::string& text)
      : path(testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Runs on an early return from a failed ASSERT too. A copy of the object would delete the same
  // path, so keep each one where it was made.
  ~TempFile() { std::remove(path.c_str()); }
};

// The golden document is exported and compared byte for byte with the golden specification, apart
// from the export time, which differs from run to run.
TEST(Cli, ExportSpecWritesTheSpecificationFile) {
  const std::string golden = std::string(PELORANT_CASES_DIR) + "/golden/";
  const CliRun run = runCli("export-spec --name Shop --mode strict", readText(golden + "shop.document.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The file as the engine writes it, but at the time of the run.
  const std::size_t at = run.out.find("\"exportedAt\": \"");
  ASSERT_NE(at, std::string::npos);
  // The searched text, from its first quote to the one that opens the value, is 15 characters
  // long. A time such as 2026-01-01T00:00:00.000Z takes 24, with the T at index 10.
  const std::string time = run.out.substr(at + 15, 24);
  EXPECT_EQ(time.size(), 24u);
  EXPECT_EQ(time[10], 'T');
  EXPECT_EQ(time.back(), 'Z');
  std::string expected = readText(golden + "shop.spec.json");
  // The golden file holds a fixed time. Putting the run's own time in its place, at equal length,
  // leaves every other byte to be compared.
  expected.replace(expected.find("2026-01-01T00:00:00.000Z"), 24, time);
  if (!expected.ends_with("\n")) expected += "\n";
  EXPECT_EQ(run.out, expected);

  // A legacy document is normalised first: its screen comes from subCanvases. Without
  // --mode there is no validation summary; without --name the default name.
  const CliRun legacy = runCli("export-spec", kLegacyDocument);
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  pelorant::JsonTree file;
  pelorant::parseJson(file, legacy.out, "output");
  EXPECT_EQ(pelorant::writeJson(file["metadata"]["projectName"]), "\"Untitled Project\"");
  // The legacy placement named only the node's id; the label and type are looked up in the node
  // itself.
  EXPECT_EQ(pelorant::writeJson(file["screens"][0]["regions"][0]["elements"][0]),
            R"({"nodeId":"dp","nodeLabel":"Email","nodeType":"datapoint"})");
  EXPECT_FALSE(file.HasMember("validation"));
}

// The YAML has one repeated id and one edge to an unknown node. Both are skipped with a warning
// and the import still succeeds with status 0.
TEST(Cli, ImportSpecReadsAFileByItsName) {
  const TempFile yaml("plan.yml",
                      "version: 1.2.0\nmetadata: {projectName: Plan}\n"
                      "dataPoints:\n  - {id: a, label: A}\n  - {id: a, label: Again}\n"
                      "components: [{id: c, label: Form}]\ntransforms: []\n"
                      "dataFlow:\n  - {from: c, to: a}\n  - {from: c, to: nowhere}\n");
  const CliRun run = runCli("import-spec " + yaml.path, "");
  ASSERT_EQ(run.status, 0) << run.err;
  pelorant::JsonTree out;
  pelorant::parseJson(out, run.out, "output");
  EXPECT_EQ(pelorant::writeJson(out["projectName"]), "\"Plan\"");
  EXPECT_EQ(pelorant::writeJson(out["format"]), "\"yaml\"");
  // Of the two data points with id "a" the first is kept, giving 1 and 1 skipped node. Of the two
  // edges, c to a is kept and c to nowhere is skipped.
  EXPECT_EQ(pelorant::writeJson(out["statistics"]),
            R"({"dataPoints":1,"components":1,"transforms":0,"tables":0,"actors":0,"edges":1,"skippedEdges":1,"skippedNodes":1})");
  // Each kind of problem gives a line for the item and then a line with the count. The \x bytes
  // are the UTF-8 form of the dash.
  EXPECT_EQ(pelorant::writeJson(out["warnings"]),
            "[\"Duplicate node ID: \\\"a\\\" \xE2\x80\x94 only first occurrence kept\",\"1 duplicate ID(s) found\","
            "\"Edge references non-existent target: \\\"nowhere\\\"\","
            "\"1 edge reference issue(s) \xE2\x80\x94 those edges will be skipped\"]");
  // New ids are version-4 UUIDs.
  const std::string edgeId(pelorant::view(out["document"]["edges"][0]["id"]));
  EXPECT_EQ(edgeId.size(), 36u);
  EXPECT_EQ(edgeId[14], '4');

  // What export-spec writes, import-spec reads back, a transform's label included.
  const CliRun exported = runCli("export-spec --name Round", R"({"nodes": [
    {"id": "t", "type": "transform", "position": {"x": 0, "y": 0}, "data": {"label": "Pricing", "description": "Computes the price"}}],
    "edges": []})");
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The capital extension must be accepted as JSON too.
  const TempFile json("round.JSON", exported.out);
  const CliRun back = runCli("import-spec " + json.path, "");
  ASSERT_EQ(back.status, 0) << back.err;
  pelorant::JsonTree again;
  pelorant::parseJson(again, back.out, "output");
  EXPECT_EQ(pelorant::writeJson(again["projectName"]), "\"Round\"");
  EXPECT_EQ(pelorant::writeJson(again["document"]["nodes"][0]["data"]["label"]), "\"Pricing\"");
  EXPECT_EQ(pelorant::writeJson(again["message"]),
            "\"Imported from JSON: 0 data points, 0 components, 1 transforms, 0 tables, 0 edges.\"");
}

// The whole error text is compared here, line breaks included. Standard input holds a usable
// document in each row, so import-spec without a file must refuse even though there is something
// to read.
TEST(Cli, ImportSpecRefusalsGiveTheMessageAndStatusTwo) {
  const TempFile text("diagram.txt", "{}");
  // Five required fields are absent, and the expected message lists all five at once instead of
  // stopping at the first.
  const TempFile refused("refused.yaml", "metadata: {}\n");
  // The text is 14 characters long, so the parser reports the missing name at column 15, just past
  // its end.
  const TempFile broken("broken.json", "{\"version\": 1,");
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {"import-spec " + text.path,
       "pelorant-cli: Unsupported file type. Please use .json (preferred) or .yaml/.yml files.\n"},
      {"import-spec " + refused.path,
       "pelorant-cli: Cannot import:\nMissing \"version\" field\nMissing or invalid \"dataPoints\" array\n"
       "Missing or invalid \"components\" array\nMissing or invalid \"transforms\" array\n"
       "Missing or invalid \"dataFlow\" array\n"},
      {"import-spec " + broken.path,
       "pelorant-cli: Invalid JSON: JSON parse error: Missing a name for object member. (at line 1, column 15)\n"},
      {"import-spec", "pelorant-cli: usage: pelorant-cli import-spec FILE (FILE cannot be standard input)\n"},
      {"export-spec --mode loose", "pelorant-cli: mode must be \"strict\" or \"design\", not \"loose\"\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(c.args, "{\"nodes\": [], \"edges\": []}");
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_TRUE(run.out.empty()) << c.args;
    EXPECT_EQ(run.err, c.message) << c.args;
  }
}

// The region lists "gone", which no node has. It must survive the round trip: exported as a
// placeholder element, then imported again as a plain id.
TEST(Cli, ScreenFilesGoOutAndComeBack) {
  const std::string document = R"({"nodes": [
    {"id": "dp", "type": "datapoint", "position": {"x": 0, "y": 0}, "data": {"label": "Email", "type": "string"}}],
    "edges": [],
    "screens": [{"id": "s1", "name": "Sign up", "imageUrl": "", "imageWidth": 640, "imageHeight": 480,
      "regions": [{"id": "r1", "position": {"x": 1, "y": 2}, "size": {"width": 8, "height": 5}, "elementIds": ["dp", "gone"]}]}]})";
  const CliRun exported = runCli("export-screen --screen s1 --name Shop", document);
  ASSERT_EQ(exported.status, 0) << exported.err;
  pelorant::JsonTree file;
  pelorant::parseJson(file, exported.out, "output");
  EXPECT_EQ(pelorant::writeJson(file["kind"]), "\"screen\"");
  EXPECT_EQ(pelorant::writeJson(file["metadata"]["projectName"]), "\"Shop\"");
  EXPECT_EQ(pelorant::writeJson(file["regions"][0]["elements"][1]),
            R"({"nodeId":"gone","nodeLabel":"Missing element","nodeType":"unknown"})");

  // Read back into the same diagram: a new screen with the same regions and elements.
  const TempFile json("screen-sign-up.json", exported.out);
  const TempFile into("diagram.json", document);
  const CliRun back = runCli("import-screen --document " + into.path + " " + json.path, "");
  ASSERT_EQ(back.status, 0) << back.err;
  pelorant::JsonTree answer;
  pelorant::parseJson(answer, back.out, "output");
  // The target diagram already has a screen "s1", so the imported one must get another id.
  EXPECT_NE(pelorant::writeJson(answer["screen"]["id"]), "\"s1\"");
  EXPECT_EQ(pelorant::writeJson(answer["screen"]["regions"][0]["elementIds"]), R"(["dp","gone"])");
  EXPECT_EQ(pelorant::writeJson(answer["screen"]["imageUrl"]), "\"\"");

  // A YAML legacy file is checked against --document: only the unknown id is warned about.
  const TempFile yaml("old.yaml", "version: 1\nkind: sub-canvas\nmetadata: {name: Old, screenshotWidth: 1, screenshotHeight: 1}\n"
                                  "placements:\n  - sourceNodeId: dp\n  - sourceNodeId: ghost\n");
  const CliRun legacy = runCli("import-screen --document " + into.path + " " + yaml.path, "");
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  pelorant::parseJson(answer, legacy.out, "output");
  EXPECT_EQ(pelorant::writeJson(answer["warnings"]),
            "[\"1 placement(s) reference nodes not in current project \xE2\x80\x94 they will show as \\\"Missing\\\" chips\"]");

  // The screen must be named even though this document has only one.
  const CliRun unnamed = runCli("export-screen", document);
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_EQ(unnamed.err, "pelorant-cli: which screen? name it with --screen ID\n");
}

TEST(Cli, HelpListsTheCommandsAndCallReachesAnyMethod) {
  const CliRun help = runCli("--help", "");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"normalise", "validate [--mode M]", "import-spec FILE", "export-spec [--name NAME]",
                           "import-screen", "export-screen --screen ID", "call METHOD", "methods", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // The method's arguments are read from standard input, and its bare JSON answer is printed with
  // a line break after it.
  const CliRun call = runCli("call typeCompatible", R"({"source": "number", "target": "string"})");
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.out, "true\n");
}

}  // namespace

namespace {

// The edges hold a cycle between a and b and a loop on a, and the layout must still finish. With
// direction TB, b lands below a at the same x, the unconnected c goes beside them at x 340, and
// the image node gets no position.
TEST(CliLayout, AnswersNewPositionsForARequest) {
  const CliRun run = runCli("layout", R"({
    "nodes": [{"id": "a", "type": "datapoint"}, {"id": "b", "type": "datapoint"}, {"id": "c", "type": "actor"},
              {"id": "img", "type": "image"}],
    "edges": [{"source": "a", "target": "b"}, {"source": "b", "target": "a"}, {"source": "a", "target": "a"}],
    "direction": "TB", "pinned": [], "strategy": "auto"})");
  ASSERT_EQ(run.status, 0) << run.err;
  pelorant::JsonTree answer;
  pelorant::parseJson(answer, run.out, "output");
  EXPECT_EQ(pelorant::writeJson(answer),
            R"({"positions":{"a":{"x":40,"y":40},"b":{"x":40,"y":260},"c":{"x":340,"y":40}}})");
}

TEST(CliLayout, BadRequestsGiveAMessageAndStatusTwo) {
  // Builds 50001 nodes, one over the limit, with distinct ids so that the refusal of repeated ids
  // does not come first. It is declared before the table because a row keeps a pointer into its
  // text.
  std::string huge = R"({"edges": [], "nodes": [)";
  for (int i = 0; i < 50001; ++i) huge += std::string(i ? "," : "") + R"({"id":"n)" + std::to_string(i) + R"(","type":"actor"})";
  huge += "]}";
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"[]", "the layout request must be an object, not a list"},
      {R"({"edges": []})", "argument \"nodes\" is missing"},
      {R"({"nodes": [{"id": "a"}], "edges": []})", "nodes[0].type is missing"},
      {R"({"nodes": [{"id": "a", "type": "actor"}, {"id": "a", "type": "table"}], "edges": []})",
       "nodes[1].id \"a\" repeats nodes[0].id"},
      {R"({"nodes": [{"id": "a", "type": "actor"}], "edges": [{"source": "a", "target": "zz"}]})",
       "edges[0].target \"zz\" names no node"},
      {R"({"nodes": [], "edges": [], "direction": "up"})", "argument \"direction\" must be \"TB\", \"BT\", \"LR\" or \"RL\""},
      {huge.c_str(), "too large to lay out: 50001 nodes (at most 50000)"},
  };
  // Failures are labelled with the expected message, not the input, which in the last row is a
  // text of 50001 nodes.
  for (const auto& c : cases) {
    const CliRun run = runCli("layout", c.input);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_TRUE(run.out.empty()) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << ": " << run.err;
  }
  EXPECT_NE(runCli("--help", "").out.find("layout [FILE]"), std::string::npos);
}

}  // namespace

namespace {

// Returns only a path, so the caller removes the file. A second call with the same name in one
// process overwrites the first file.
std::string tempFile(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "/cli-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path) << text;
  return path;
}

const char* kEmailDocument = R"({"nodes": [{"id": "dp", "type": "datapoint", "position": {"x": 400, "y": 80},
  "data": {"label": "Email", "type": "string", "source": "captured"}}], "edges": []})";

// The loaded file must appear in its own section, directly before the tips.
TEST(CliBuilder, PrintsThePromptWithLoadedFiles) {
  const std::string files = tempFile("files.json", R"([{"path": "src/auth.ts", "content": "export const a = 1;"}])");
  const CliRun run = runCli("builder-prompt --files " + files, kEmailDocument);
  ASSERT_EQ(run.status, 0) << run.err;
  pelorant::JsonTree prompt;
  pelorant::parseJson(prompt, run.out, "output");
  // The output is one JSON string. Reading it back turns its escapes into real line breaks, which
  // the searches below contain.
  const std::string text(pelorant::view(prompt));
  EXPECT_NE(text.find("Nodes (1):\n  - [dp] Email (datapoint: string, captured)"), std::string::npos) << text;
  EXPECT_NE(text.find("## CODEBASE CONTEXT\n\n### File: src/auth.ts\n```\nexport const a = 1;\n```\n\n## TIPS"),
            std::string::npos);
  std::remove(files.c_str());
}

// The reply refers to nodes by label in lower case, and its edge targets the node made by the
// action before it, so the actions must be applied in order.
TEST(CliBuilder, AppliesAReplyAndPrintsTheDocumentAfterIt) {
  const std::string reply = tempFile("reply.txt", "Adding a total.\n<actions>[{\"type\": \"create_node\", "
                                                  "\"nodeType\": \"transform\", \"label\": \"Total\"}, {\"type\": "
                                                  "\"create_edge\", \"source\": \"email\", \"target\": \"total\"}]</actions>");
  const CliRun run = runCli("apply-reply --mode strict --reply " + reply, kEmailDocument);
  ASSERT_EQ(run.status, 0) << run.err;
  pelorant::JsonTree out;
  pelorant::parseJson(out, run.out, "output");
  EXPECT_STREQ(out["text"].GetString(), "Adding a total.");
  ASSERT_EQ(out["results"].Size(), 2u);
  // The message repeats the references as the reply wrote them, not the labels "Email" and
  // "Total".
  EXPECT_STREQ(out["results"][1]["message"].GetString(), "Connected \"email\" → \"total\"");
  EXPECT_EQ(out["document"]["nodes"].Size(), 2u);
  EXPECT_STREQ(out["document"]["nodes"][1]["data"]["label"].GetString(), "Total");
  // The new edge gives Total an input, but nothing leaves it, which counts as an error in strict
  // mode.
  EXPECT_STREQ(out["check"]["summary"].GetString(), "1 new error: Total (no outputs)");
  std::remove(reply.c_str());

  const CliRun missing = runCli("apply-reply", kEmailDocument);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--reply REPLY"), std::string::npos) << missing.err;
}

}  // namespace
