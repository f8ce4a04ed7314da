// pelorant-cli: the diagram engine for people and scripts. Every command reads JSON from a
// file or standard input and writes JSON to standard output; bad input gives a message on
// standard error and exit status 2.

#include "commands.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

using pelorant::EngineError;
namespace cli = pelorant::cli;

// Used for wrong usage and for engine errors other than internal ones.
constexpr int kBadInput = 2;

// Makes a random version 4 UUID from a template: each x becomes a random hex digit, while the
// dashes and the version digit 4 stay. The generator is static, so it is seeded once and later
// calls continue the same sequence.
std::string randomUuid() {
  static std::random_device device;
  static std::mt19937_64 generator{(static_cast<std::uint64_t>(device()) << 32) ^ device()};
  std::uniform_int_distribution<unsigned> nibble(0, 15);
  std::string out = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : out) {
    if (c == 'x' || c == 'y') {
      unsigned v = nibble(generator);
      // Keeps the two low bits and sets the top bits to 10, the variant a UUID requires, so the
      // digit is 8, 9, a or b. For example 13 (1101) becomes 1 and then 9 (1001).
      if (c == 'y') v = (v & 0x3u) | 0x8u;
      c = "0123456789abcdef"[v];
    }
  }
  return out;
}

std::string isoNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The calendar fields hold whole seconds only, so the fraction is taken separately from the same
  // instant: 1234 ms since the epoch gives 234, printed as .234.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  // tm counts years from 1900 and months from 0, hence the two additions. The trailing Z is right
  // because gmtime_r gives UTC.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return buffer;
}

void printHelp(std::ostream& out) {
  out << "pelorant-cli: the Pelorant diagram engine on the command line.\n\n"
         "Usage: pelorant-cli COMMAND [options] [FILE]\n\n"
         "Every command reads JSON from FILE, or from standard input when FILE is absent or \"-\",\n"
         "and writes JSON to standard output.\n\nCommands:\n";
  for (const auto& c : cli::commands()) {
    out << "  " << c.synopsis;
    // Summaries start in one column. "normalise [FILE]" has 16 characters and gets 12 spaces; a
    // synopsis of 28 or more would leave no gap, so its summary goes on the next line behind a
    // full 28 spaces.
    if (c.synopsis.size() >= 28) out << "\n  ";
    for (std::size_t pad = c.synopsis.size() >= 28 ? 0 : c.synopsis.size(); pad < 28; ++pad) out << ' ';
    out << c.summary << "\n";
  }
  out << "\nOptions:\n  --help                      show this help\n\n"
         "Exit status: 0 on success, 2 on bad input (the reason is printed on standard error),\n"
         "1 on any other failure.\n";
}


// Hands the status back so that a caller can report and leave in one return statement.
int fail(int status, const std::string& message) {
  std::cerr << "pelorant-cli: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    printHelp(std::cerr);
    return kBadInput;
  }
  // Looked for before the command is resolved, so help works after any command, even an unknown
  // one. Asked for, it goes to standard output with status 0; with no words at all it goes to
  // standard error as bad usage.
  for (const auto& w : words) {
    if (w == "--help" || w == "-h") {
      printHelp(std::cout);
      return 0;
    }
  }
  const cli::Command* command = nullptr;
  for (const auto& c : cli::commands()) {
    if (c.name == words[0]) command = &c;
  }
  if (command == nullptr) return fail(kBadInput, "unknown command \"" + words[0] + "\" (see --help)");

  cli::Invocation in;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A single "-" does not match and so counts as a positional word, meaning standard input.
    if (w.starts_with("--")) {
      const std::string name = w.substr(2);
      if (std::find(command->flags.begin(), command->flags.end(), name) == command->flags.end()) {
        return fail(kBadInput, "unknown option " + w + " for " + std::string(command->name) + " (see --help)");
      }
      if (i + 1 >= words.size()) return fail(kBadInput, "option " + w + " needs a value");
      if (!pelorant::isUtf8(words[i + 1])) return fail(kBadInput, "the value of option " + w + " is not UTF-8 text");
      // The increment skips the value, so it is not read as a word of its own, even if it begins
      // with dashes. A flag given twice keeps its last value.
      in.flags[name] = words[++i];
    } else {
      rest.push_back(w);
    }
  }
  // The input file is optional and the leading words are not: call accepts one or two words,
  // methods none. With call getDocument alone, the arguments come from standard input.
  const std::size_t most = command->words + (command->readsInput ? 1 : 0);
  if (rest.size() < command->words || rest.size() > most) {
    return fail(kBadInput, "usage: pelorant-cli " + std::string(command->synopsis));
  }
  in.words.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(command->words));
  in.inputPath = rest.size() > command->words ? rest[command->words] : "-";
  if (command->needsFile && in.inputPath == "-") {
    return fail(kBadInput, "usage: pelorant-cli " + std::string(command->synopsis) + " (FILE cannot be standard input)");
  }

  pelorant::Engine engine(randomUuid, isoNow);
  // Reading the input is inside the try as well, so an unreadable file ends as a message and
  // status 2.
  try {
    if (command->readsInput) in.input = pelorant::cli::readAll(in.inputPath);
    const std::string answer = command->run(engine, in);
    // Indented for people; the engine answers compact text, which it has checked it can
    // read back, so a failure here is the engine's own.
    pelorant::JsonTree result;
    // The problem comes back as a value instead of an exception, so this path can choose status 1
    // itself.
    if (const auto problem = pelorant::parseJsonProblem(result, answer)) {
      return fail(1, "the engine answered text it cannot read: " + *problem);
    }
    std::cout << pelorant::writeJson(result, 2) << "\n";
    return 0;
  } catch (const EngineError& e) {
    // Only an internal error counts as the engine's failure and gives 1; every other engine error
    // is blamed on the input and gives 2.
    return fail(e.code() == pelorant::errc::kInternal ? 1 : kBadInput, e.what());
  } catch (const std::exception& e) {
    return fail(1, e.what());
  }
}
