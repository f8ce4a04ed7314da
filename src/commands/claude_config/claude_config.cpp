/*
 * Edits two JSON files under the home folder, each along the same path: readObject loads the whole
 * file into a tree, one entry is changed, and the tree goes back through sortedJson and
 * writeFileAtomically. A file whose content does not fit stops the run with a HostError before it
 * is written. The files are handled one after the other, so a failure at the second leaves the
 * first already updated. The home folder and the clock come in through ClaudeConfigEnvironment.
 */
#include "commands/claude_config/claude_config.hpp"

#include "common/files.hpp"
#include "common/host_error.hpp"
#include "common/timestamp.hpp"
#include "platform/dirs.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace pelorant::host::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServerName = "pelorant";
constexpr std::string_view kMarketplaceName = "pelorant-plugins";
constexpr std::string_view kMarketplaceRepo = "Vorlane/pelorant-claude-code-plugin";

// An empty path counts as no home: joining ".claude.json" to it would give a relative path and
// write into the current directory.
fs::path requireHome(const ClaudeConfigEnvironment& environment) {
  auto home = environment.home();
  if (!home || home->empty()) throw HostError("Could not resolve home directory");
  return *home;
}

// The JSON object in `file`, or an empty object when there is no file. Anything else is
// refused, so a file we cannot understand is never replaced.
void readObject(JsonTree& document, const fs::path& file) {
  // Only a missing file starts out as an empty object; one that exists but is empty still goes to
  // the parser.
  const auto text = readFileIfExists(file);
  if (!text) {
    document.SetObject();
    return;
  }
  try {
    parseJson(document, *text, file.string());
  } catch (const EngineError& error) {
    throw HostError(std::string(error.what()) + "; the file was left as it was");
  }
  if (!document.IsObject()) {
    throw HostError(file.string() + " holds " + std::string(describeType(document)) +
                    ", not a JSON object; the file was left as it was");
  }
}

// A copy of `value` with every object's members in ascending byte order of their keys,
// keeping the last of duplicate keys (as JSON.parse does).
Json sortedCopy(const Json& value, JsonAllocator& allocator) {
  // Arrays keep their order, since it carries meaning in JSON; only their items are sorted inside.
  if (value.IsArray()) {
    Json out(rapidjson::kArrayType);
    for (const auto& item : value.GetArray()) out.PushBack(sortedCopy(item, allocator), allocator);
    return out;
  }
  if (!value.IsObject()) return Json(value, allocator);
  // Pointers are sorted, not the members, because the source value is const and has to stay as it
  // is.
  std::vector<const Json::Member*> members;
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) members.push_back(&*it);
  // The sort must be stable: equal keys then stay in document order, so the last of a run is also
  // the last in the file.
  std::stable_sort(members.begin(), members.end(),
                   [](const Json::Member* a, const Json::Member* b) { return view(a->name) < view(b->name); });
  Json out(rapidjson::kObjectType);
  for (std::size_t i = 0; i < members.size(); ++i) {
    // A member is skipped when the next has the same key. {"b":1,"a":2,"b":3} sorts to a:2, b:1,
    // b:3; b:1 is dropped and a:2, b:3 remain.
    if (i + 1 < members.size() && view(members[i]->name) == view(members[i + 1]->name)) continue;
    out.AddMember(Json(members[i]->name, allocator), sortedCopy(members[i]->value, allocator), allocator);
  }
  return out;
}

}  // namespace

std::string sortedJson(const Json& value) {
  JsonTree scratch;
  // The copy lives in memory owned by scratch's allocator, so scratch has to outlast it.
  const Json sorted = sortedCopy(value, scratch.GetAllocator());
  return writeJson(sorted, 2);
}

ClaudeConfigEnvironment systemClaudeConfigEnvironment() {
  return {platform::homeDirectory, [] { return utcTimestamp(std::chrono::system_clock::now()); }};
}

std::string configureClaudeCode(const ClaudeConfigEnvironment& environment) {
  // The MCP server, in ~/.claude.json.
  const fs::path home = requireHome(environment);
  const fs::path claudeJson = home / ".claude.json";
  {
    JsonTree document;
    readObject(document, claudeJson);
    auto& a = document.GetAllocator();
    Json* servers = member(document, "mcpServers");
    if (servers == nullptr) {
      document.AddMember("mcpServers", Json(rapidjson::kObjectType), a);
      // AddMember moved the new object into the document, so it is looked up again to get a
      // pointer to the stored one.
      servers = member(document, "mcpServers");
    } else if (!servers->IsObject()) {
      throw HostError("\"mcpServers\" in " + claudeJson.string() + " is " + std::string(describeType(*servers)) +
                      ", not an object; the file was left as it was");
    }
    // The entry is built afresh and not merged, so extra keys in an earlier entry are not carried
    // over.
    Json entry(rapidjson::kObjectType);
    entry.AddMember("command", "npx", a);
    Json args(rapidjson::kArrayType);
    args.PushBack("-y", a).PushBack("pelorant-mcp", a);
    // AddMember moves its value and leaves args null, so the array must be filled before this
    // call. The same holds for env and entry below.
    entry.AddMember("args", args, a);
    Json env(rapidjson::kObjectType);
    env.AddMember("PELORANT_MODE", "local", a);
    entry.AddMember("env", env, a);
    // Every earlier "pelorant" goes (also a duplicate key), the new one takes its place.
    while (eraseMember(*servers, kServerName)) {
    }
    servers->AddMember(jsonString(kServerName, a), entry, a);
    // The whole document is rewritten in key order, so unrelated entries keep their values but can
    // change position.
    writeFileAtomically(claudeJson, sortedJson(document));
  }

  // The plugin marketplace, in ~/.claude/plugins/known_marketplaces.json.
  const fs::path plugins = requireHome(environment) / ".claude" / "plugins";
  // writeFileAtomically needs an existing folder, and this one may be missing on a fresh account.
  createFolders(plugins);
  const fs::path marketplaces = plugins / "known_marketplaces.json";
  {
    JsonTree document;
    readObject(document, marketplaces);
    // Unlike the server entry, an existing marketplace entry is kept with its old lastUpdated, and
    // the file is not rewritten at all.
    if (member(document, kMarketplaceName) == nullptr) {
      auto& a = document.GetAllocator();
      Json source(rapidjson::kObjectType);
      source.AddMember("source", "github", a);
      source.AddMember("repo", jsonString(kMarketplaceRepo, a), a);
      Json entry(rapidjson::kObjectType);
      entry.AddMember("source", source, a);
      // With the home /home/u this is /home/u/.claude/plugins/marketplaces/pelorant-plugins. Only
      // the path is recorded; the folder is not created here.
      entry.AddMember("installLocation", jsonString((plugins / "marketplaces" / kMarketplaceName).string(), a), a);
      entry.AddMember("lastUpdated", jsonString(environment.now(), a), a);
      document.AddMember(jsonString(kMarketplaceName, a), entry, a);
      writeFileAtomically(marketplaces, sortedJson(document));
    }
  }

  return "MCP configured at " + claudeJson.string() + "\nPlugin marketplace registered at " + marketplaces.string();
}

void addConfigureClaudeCode(bridge::Dispatcher& dispatcher, ClaudeConfigEnvironment environment) {
  // The work runs inside the handler, and a HostError leaves it uncaught, so reporting the failure
  // falls to the caller of the handler.
  dispatcher.addCommand("configure_claude_code", [environment = std::move(environment)](
                                                     const bridge::Call&, const bridge::Responder& responder) {
    responder.succeed(bridge::jsonText(configureClaudeCode(environment)));
  });
}

}  // namespace pelorant::host::commands
