#pragma once
// configure_claude_code: registers the product's MCP server in ~/.claude.json and its plugin
// marketplace in ~/.claude/plugins/known_marketplaces.json, leaving every other entry of
// both files as it was.

#include "bridge/dispatcher.hpp"
#include "support/json.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelorant::host::commands {

struct ClaudeConfigEnvironment {
  /// The user's home folder, or nothing.
  std::function<std::optional<std::filesystem::path>()> home;
  /// The current time as RFC 3339 UTC text with milliseconds.
  std::function<std::string()> now;
};

/// The environment of the running app: $HOME (or the account's home) and the clock.
ClaudeConfigEnvironment systemClaudeConfigEnvironment();

/// Writes both registrations and answers "MCP configured at <~/.claude.json>\nPlugin
/// marketplace registered at <known_marketplaces.json>". Throws HostError with the text the
/// user sees: "Could not resolve home directory", or what failed and why. A file that is
/// not JSON, or not an object, or whose "mcpServers" is not an object, is left as it was.
std::string configureClaudeCode(const ClaudeConfigEnvironment& environment);

/// A JSON document as Claude Code's files are written: two-space indentation, the members of
/// every object in ascending byte order of their keys (the last of duplicate keys kept), no
/// line feed at the end.
std::string sortedJson(const Json& value);

void addConfigureClaudeCode(bridge::Dispatcher& dispatcher, ClaudeConfigEnvironment environment);

}  // namespace pelorant::host::commands
