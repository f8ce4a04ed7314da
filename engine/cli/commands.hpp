#pragma once
// The subcommands of pelorant-cli: each turns its input and flags into one call of the
// engine's method table.

#include "rpc/engine.hpp"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::cli {

struct Invocation {
  std::string input;                         // the text read from the file or stdin
  std::string inputPath;                     // "-" for stdin
  std::map<std::string, std::string> flags;  // --name value
  std::vector<std::string> words;            // positional words before the input file
};

struct Command {
  std::string_view name;
  std::string_view synopsis;  // the command line after "pelorant-cli"
  std::string_view summary;
  std::vector<std::string_view> flags;  // accepted --flags, each taking a value
  std::size_t words;                    // positional words before the input file (a method name)
  bool readsInput;
  /// Answers the JSON text to print.
  std::string (*run)(Engine& engine, Invocation& invocation);
  bool needsFile = false;  // the input must be a named file, not standard input
};

std::span<const Command> commands();

/// The text of a file, or of standard input for "-"; throws "bad-arguments" when unreadable.
std::string readAll(const std::string& path);

/// Reads `text` as the member `key` of a new arguments object.
std::shared_ptr<JsonTree> argumentsWith(const char* key, std::string_view text);

}  // namespace pelorant::cli
