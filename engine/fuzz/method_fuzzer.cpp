// libFuzzer target over the whole method table. An input is a few calls, one per line: a
// method name, a tab, and the arguments' JSON text. Each input runs twice, each time on a
// fresh engine with counted ids and a fixed clock.
//
// Besides "no crash, no sanitizer report" (and, through libFuzzer's -timeout, no call
// that runs for long): every reply must be JSON the engine reads back, either a result or
// an error with a known code other than "internal", and both runs must reply alike.

#include "rpc/engine.hpp"
#include "support/errors.hpp"
#include "support/json.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pelorant;

constexpr std::size_t kMostCalls = 4;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fault: %s\n", what.c_str());
  std::abort();
}

struct CallText {
  std::string_view method;
  std::string_view args;
};

std::vector<CallText> callsOf(std::string_view input) {
  std::vector<CallText> calls;
  while (!input.empty() && calls.size() < kMostCalls) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      calls.push_back({line, {}});
    } else {
      calls.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  return calls;
}

void checkReply(std::string_view method, const std::string& reply) {
  static constexpr std::array kCodes{errc::kBadJson,     errc::kBadYaml,  errc::kBadFile,  errc::kBadArguments,
                                     errc::kBadDocument, errc::kUnknownMethod, errc::kNoDocument,
                                     errc::kNotFound,    errc::kTooLarge};
  JsonTree envelope;
  if (const auto problem = parseJsonProblem(envelope, reply)) {
    fault(std::string(method) + " replied text the engine cannot read: " + *problem);
  }
  if (!envelope.IsObject()) fault(std::string(method) + " replied no object");
  if (member(envelope, "result") != nullptr) return;
  const Json* error = member(envelope, "error");
  if (error == nullptr) fault(std::string(method) + " replied neither a result nor an error");
  const std::string_view code = stringOr(*error, "code", {});
  if (!member(*error, "message") || !(*member(*error, "message")).IsString()) {
    fault(std::string(method) + " replied an error without a message");
  }
  for (const char* known : kCodes) {
    if (code == known) return;
  }
  fault(std::string(method) + " failed with " + std::string(code) + ": " + std::string(stringOr(*error, "message", {})));
}

std::vector<std::string> run(const std::vector<CallText>& calls) {
  auto next = std::make_shared<int>(0);
  Engine engine([next] { return "id-" + std::to_string(++*next); }, [] { return std::string("2026-01-01T00:00:00.000Z"); });
  std::vector<std::string> replies;
  for (const auto& call : calls) {
    replies.push_back(engine.callText(call.method, call.args));
    checkReply(call.method, replies.back());
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto calls = callsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (run(calls) != run(calls)) fault("the same calls replied differently on a fresh engine");
  return 0;
}
