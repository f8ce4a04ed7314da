// Runs the engine's case tables (engine/cases/*.json). The UI's test suite runs the same
// files through the WebAssembly module; both must give these answers.
//
// A case file: {"method": M, "fixture": document?, "cases": [{"name", "method"?, "args" |
// "argsText", "expect" | "error" and optionally "message", the error's exact text}]}.
// "argsText" is the arguments' JSON text itself, for text the case file could not hold as a
// value (a lone surrogate). Each case gets a fresh engine with ids "id-1", "id-2", ... and
// a fixed clock; the fixture, when given, is set as the held document first.

#include "rpc/engine.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using pelorant::Json;

struct Case {
  std::string file;
  std::string name;
  std::string method;
  std::string fixture;  // JSON text, empty when the file has none
  std::string args;     // JSON text
  std::string expect;   // JSON text, empty when an error is expected
  std::string error;    // the expected error code
  std::optional<std::string> message;  // the expected error message, when given
};

std::vector<Case> loadCases() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(PELORANT_CASES_DIR)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Case> cases;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    pelorant::JsonTree table;
    pelorant::parseJson(table, text.str(), path.string());
    const Json* fixture = pelorant::member(table, "fixture");
    for (const auto& c : table["cases"].GetArray()) {
      const Json* args = pelorant::member(c, "args");
      const Json* argsText = pelorant::member(c, "argsText");
      const Json* expect = pelorant::member(c, "expect");
      const Json* message = pelorant::member(c, "message");
      cases.push_back({path.stem().string(), std::string(pelorant::stringOr(c, "name", {})),
                       std::string(pelorant::stringOr(c, "method", pelorant::stringOr(table, "method", {}))),
                       fixture ? pelorant::writeJson(*fixture) : "",
                       argsText ? std::string(pelorant::view(*argsText)) : args ? pelorant::writeJson(*args) : "{}",
                       expect ? pelorant::writeJson(*expect) : "", std::string(pelorant::stringOr(c, "error", {})),
                       message ? std::optional<std::string>(pelorant::view(*message)) : std::nullopt});
    }
  }
  return cases;
}

// Order-insensitive comparison of objects; 50 and 50.0 are the same number.
bool sameText(const std::string& a, const std::string& b) {
  pelorant::JsonTree left, right;
  pelorant::parseJson(left, a, "left");
  pelorant::parseJson(right, b, "right");
  return pelorant::sameJson(left, right);
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.file << ": " << c.name; }

class EngineCase : public testing::TestWithParam<Case> {};

TEST_P(EngineCase, Answers) {
  const Case& c = GetParam();
  int counter = 0;
  pelorant::Engine engine([&] { return "id-" + std::to_string(++counter); },
                          [] { return std::string("2026-01-01T00:00:00.000Z"); });
  if (!c.fixture.empty()) engine.call("setDocument", "{\"document\":" + c.fixture + "}");
  if (!c.error.empty()) {
    try {
      const std::string result = engine.call(c.method, c.args);
      FAIL() << "expected error " << c.error << ", got " << result;
    } catch (const pelorant::EngineError& e) {
      EXPECT_EQ(e.code(), c.error) << e.what();
      if (c.message) {
        EXPECT_EQ(e.what(), *c.message);
      }
    }
    return;
  }
  const std::string result = engine.call(c.method, c.args);
  EXPECT_TRUE(sameText(result, c.expect)) << "got:      " << result << "\nexpected: " << c.expect;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file + "_" + std::to_string(info.index) + "_" + info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineCase, testing::ValuesIn(loadCases()), caseName);

}  // namespace
