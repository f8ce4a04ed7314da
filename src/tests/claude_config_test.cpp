// configure_claude_code against a temporary home folder: the two files, their exact
// serialisation, other entries kept, the marketplace left alone when present, and files
// it cannot understand left as they were.
#include "commands/claude_config/claude_config.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelorant::host::commands {
namespace {
namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A fixed time lets the tests compare lastUpdated, and with it the whole file, byte for byte.
constexpr const char* kNow = "2026-03-07T14:05:09.123Z";

// The environment supplies the home folder and the clock as functions, so the tests touch neither
// the real home nor the real time. Both lambdas hold copies, because the arguments are gone when
// they are called.
ClaudeConfigEnvironment environmentFor(const fs::path& home, std::string now = kNow) {
  return {[home] { return std::optional<fs::path>(home); }, [now] { return now; }};
}

// Returns the message of the HostError, or a fixed text when the call succeeds, so a test that
// expects a refusal fails with something readable.
std::string errorOf(const ClaudeConfigEnvironment& environment) {
  try {
    configureClaudeCode(environment);
  } catch (const HostError& error) {
    return error.what();
  }
  return "(no error)";
}

// The entry as it appears inside mcpServers: indented by four spaces, with its keys sorted. It has
// no comma or line break at the end, so the tests can place it last or between other entries.
const std::string kServerEntry = R"(    "pelorant": {
      "args": [
        "-y",
        "pelorant-mcp"
      ],
      "command": "npx",
      "env": {
        "PELORANT_MODE": "local"
      }
    })";

TEST(ConfigureClaudeCode, CreatesBothFilesInAFreshHome) {
  TempDir home;
  const std::string answer = configureClaudeCode(environmentFor(home.path()));
  const fs::path claude = home / ".claude.json";
  const fs::path marketplaces = home.path() / ".claude/plugins/known_marketplaces.json";
  EXPECT_EQ(answer, "MCP configured at " + claude.string() + "\nPlugin marketplace registered at " +
                        marketplaces.string());
  // With no other servers the entry stands alone, and the file ends at the closing brace without a
  // line feed.
  EXPECT_EQ(readFile(claude), "{\n  \"mcpServers\": {\n" + kServerEntry + "\n  }\n}");
  // installLocation is the full path under the given home, and lastUpdated is the text from the
  // injected clock.
  EXPECT_EQ(readFile(marketplaces), "{\n"
                                    "  \"pelorant-plugins\": {\n"
                                    "    \"installLocation\": \"" +
                                        (home.path() / ".claude/plugins/marketplaces/pelorant-plugins").string() +
                                        "\",\n"
                                        "    \"lastUpdated\": \"2026-03-07T14:05:09.123Z\",\n"
                                        "    \"source\": {\n"
                                        "      \"repo\": \"Vorlane/pelorant-claude-code-plugin\",\n"
                                        "      \"source\": \"github\"\n"
                                        "    }\n"
                                        "  }\n"
                                        "}");
}

TEST(ConfigureClaudeCode, KeepsEveryOtherEntryAndSortsTheWholeFile) {
  TempDir home;
  // The input is unsorted at several depths and already has a "pelorant" entry with another
  // command. That entry must be replaced as a whole, while its neighbours keep their values.
  writeFile(home / ".claude.json", R"({
  "zeta": {"b": 1, "a": [{"y": true, "x": null}]},
  "numStartups": 12,
  "mcpServers": {
    "zz-other": {"command": "other", "args": []},
    "pelorant": {"command": "old"},
    "aa-first": {"url": "http://x", "type": "http"}
  },
  "Upper": "sorts before lower",
  "ratio": 0.25,
  "big": 12345678901234567890,
  "text": "ünïcödé \"quoted\" \n"
})");
  configureClaudeCode(environmentFor(home.path()));
  // Keys sort by byte value, so "Upper" comes before "big", and "aa-first" and "zz-other" end up
  // on either side of the new entry. Objects inside lists are sorted too. The value of "big" is
  // beyond a signed 64-bit integer but fits an unsigned one, and it must come back digit for digit
  // and not as a rounded double.
  EXPECT_EQ(readFile(home / ".claude.json"), std::string(R"({
  "Upper": "sorts before lower",
  "big": 12345678901234567890,
  "mcpServers": {
    "aa-first": {
      "type": "http",
      "url": "http://x"
    },
)") + kServerEntry + R"(,
    "zz-other": {
      "args": [],
      "command": "other"
    }
  },
  "numStartups": 12,
  "ratio": 0.25,
  "text": "ünïcödé \"quoted\" \n",
  "zeta": {
    "a": [
      {
        "x": null,
        "y": true
      }
    ],
    "b": 1
  }
})");
}

TEST(ConfigureClaudeCode, TwiceGivesTheSameFilesAndLeavesTheMarketplaceAlone) {
  TempDir home;
  configureClaudeCode(environmentFor(home.path(), "2026-01-01T00:00:00.000Z"));
  const std::string claude = readFile(home / ".claude.json");
  const fs::path marketplaces = home.path() / ".claude/plugins/known_marketplaces.json";
  const std::string registered = readFile(marketplaces);
  // The time of the first write is kept because equal contents alone would not reveal a file that
  // was written again with the same bytes.
  const auto firstWrite = fs::last_write_time(marketplaces);
  // The second run has a clock one year later, so a refreshed entry would show up as a different
  // lastUpdated.
  configureClaudeCode(environmentFor(home.path(), "2027-01-01T00:00:00.000Z"));
  EXPECT_EQ(readFile(home / ".claude.json"), claude);
  EXPECT_EQ(readFile(marketplaces), registered);
  EXPECT_EQ(fs::last_write_time(marketplaces), firstWrite);
}

TEST(ConfigureClaudeCode, AnExistingMarketplaceEntryIsNotRewritten) {
  TempDir home;
  // The text has unsorted keys, double spaces and a final line feed, none of which the serialiser
  // would reproduce, so any rewrite would be seen. The entry's source also differs from the one
  // this command registers, and still it is kept.
  const std::string existing = "{\"pelorant-plugins\":{\"source\":{\"source\":\"git\"}},  \"b\":1, \"a\":2}\n";
  writeFile(home.path() / ".claude/plugins/known_marketplaces.json", existing);
  configureClaudeCode(environmentFor(home.path()));
  EXPECT_EQ(readFile(home.path() / ".claude/plugins/known_marketplaces.json"), existing);
}

TEST(ConfigureClaudeCode, AddsItsMarketplaceBesideOthers) {
  TempDir home;
  writeFile(home.path() / ".claude/plugins/known_marketplaces.json", R"({"other": {"source": {"source": "github"}}})");
  configureClaudeCode(environmentFor(home.path()));
  const std::string text = readFile(home.path() / ".claude/plugins/known_marketplaces.json");
  // A position of 0 means that the file begins with this text: the other entry first, in sorted
  // order, then the new one.
  EXPECT_EQ(text.find("{\n  \"other\": {\n    \"source\": {\n      \"source\": \"github\"\n    }\n  },\n  "
                      "\"pelorant-plugins\": {"),
            0u)
      << text;
}

TEST(ConfigureClaudeCode, LeavesFilesItCannotUnderstandAsTheyWere) {
  struct Case {
    const char* name;
    const char* claude;        // ~/.claude.json, or nullptr
    const char* marketplaces;  // known_marketplaces.json, or nullptr
    const char* error;
  };
  // A row sets one of the two files. The rows for the marketplaces leave .claude.json absent, so
  // the first step succeeds and the run gets as far as the second file. An empty file counts as
  // broken JSON and not as a missing file.
  const Case cases[] = {
      {"a list", "[1, 2]", nullptr, "holds a list, not a JSON object; the file was left as it was"},
      {"a string", "\"text\"", nullptr, "holds a string, not a JSON object"},
      {"not JSON", "{\"mcpServers\": {", nullptr, "is not valid JSON"},
      {"empty", "", nullptr, "is not valid JSON"},
      {"servers not an object", "{\"mcpServers\": [\"x\"], \"keep\": 1}", nullptr,
       "\"mcpServers\" in " /* path */},
      {"marketplaces not an object", nullptr, "null", "holds null, not a JSON object"},
      {"marketplaces not JSON", nullptr, "{{", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to each failure message in this turn of the loop.
    SCOPED_TRACE(c.name);
    TempDir home;
    const fs::path claude = home / ".claude.json";
    const fs::path marketplaces = home.path() / ".claude/plugins/known_marketplaces.json";
    if (c.claude != nullptr) writeFile(claude, c.claude);
    if (c.marketplaces != nullptr) writeFile(marketplaces, c.marketplaces);
    const std::string error = errorOf(environmentFor(home.path()));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The first file is read and checked before anything is written, so a refusal leaves it byte
    // for byte and the marketplace file is never made.
    if (c.claude != nullptr) {
      EXPECT_EQ(readFile(claude), c.claude);
      EXPECT_FALSE(fs::exists(marketplaces)) << "stops before the marketplace";
    }
    // The two files are not written as one unit: when the second is refused, the first already
    // holds the new entry and is not rolled back.
    if (c.marketplaces != nullptr) {
      EXPECT_EQ(readFile(marketplaces), c.marketplaces);
      EXPECT_NE(readFile(claude).find("\"pelorant\""), std::string::npos) << "the first file stays written";
    }
  }
}

TEST(ConfigureClaudeCode, WithoutAHomeFolderWritesNothing) {
  // An empty optional stands for a home folder that cannot be found. The clock is filled in only
  // because the environment needs both functions.
  const ClaudeConfigEnvironment none{[] { return std::optional<fs::path>(); }, [] { return std::string(kNow); }};
  EXPECT_EQ(errorOf(none), "Could not resolve home directory");
}

TEST(ConfigureClaudeCode, ReportsTheSystemsReasonWhenAFolderCannotBeMade) {
  TempDir home;
  // A plain file in the place of the folder makes its creation fail whatever rights the test runs
  // with, which removing write permission would not do for root.
  writeFile(home / ".claude", "a file where the folder belongs");
  const std::string error = errorOf(environmentFor(home.path()));
  EXPECT_NE(error.find("Could not create the folder " + (home / ".claude").string()), std::string::npos) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  // The server entry was written before the folder was tried, so it is there in spite of the
  // error.
  EXPECT_NE(readFile(home / ".claude.json").find("pelorant-mcp"), std::string::npos);
}

TEST(ConfigureClaudeCode, WritesThroughALinkAndKeepsTheFilesMode) {
  TempDir home;
  const fs::path real = home / "dotfiles/claude.json";
  // 0640 is neither the usual 0644 nor a private 0600, so a mode that was reset to a default would
  // be noticed.
  writeFile(real, "{\"keep\": true}", 0640);
  // The link's target is relative and is resolved from the home folder, where the link lies.
  fs::create_symlink("dotfiles/claude.json", home / ".claude.json");
  configureClaudeCode(environmentFor(home.path()));
  // Renaming a new file onto the link's own path would replace the link with a plain file, so the
  // replacement has to happen at its target.
  EXPECT_TRUE(fs::is_symlink(home / ".claude.json"));
  EXPECT_NE(readFile(real).find("\"keep\": true"), std::string::npos);
  EXPECT_NE(readFile(real).find("pelorant-mcp"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SortedJson, TwoSpacesSortedKeysLastDuplicateWinsNoFinalLineFeed) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Keys are ordered by their bytes: B is 0x42, _ is 0x5f, a is 0x61, and é starts with 0xc3 in
  // UTF-8, so it comes last. Empty objects and lists stay on one line. Numbers are written in a
  // short form, so 1.0 becomes 1 and 1e21 becomes 1e+21. The control character stays escaped while
  // the slash is left plain.
  const Case cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"b":1,"a":{}})", "{\n  \"a\": {},\n  \"b\": 1\n}"},
      {R"({"b":1,"B":2,"a":3,"_":4,"é":5})", "{\n  \"B\": 2,\n  \"_\": 4,\n  \"a\": 3,\n  \"b\": 1,\n  \"é\": 5\n}"},
      {R"({"k":1,"k":2})", "{\n  \"k\": 2\n}"},
      {R"([1,"x",[],{"z":0,"y":0}])", "[\n  1,\n  \"x\",\n  [],\n  {\n    \"y\": 0,\n    \"z\": 0\n  }\n]"},
      {R"({"n":1.0,"m":-0.5,"e":1e21,"s":"\u0001/"})",
       "{\n  \"e\": 1e+21,\n  \"m\": -0.5,\n  \"n\": 1,\n  \"s\": \"\\u0001/\"\n}"},
  };
  for (const auto& c : cases) {
    JsonTree tree;
    parseJson(tree, c.in, "case");
    EXPECT_EQ(sortedJson(tree), c.out) << c.in;
  }
}

}  // namespace
}  // namespace pelorant::host::commands
