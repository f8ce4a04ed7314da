// open_url: the address reaches the system opener (a stub on PATH here) as one argument,
// unchanged, without a shell; addresses other than http, https, mailto and tel do not.
#include "commands/open_url/open_url.hpp"
#include "facilities/facilities.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelorant::host::commands {
namespace {
using testing::readFile;
using testing::TempDir;

// Puts a recording xdg-open first on PATH for the test's life.
class StubOpener {
 public:
  StubOpener() : previous_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    testing::writeFile(dir_ / "xdg-open",
                       "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" + (dir_ / "calls").string() + "\"\n", 0755);
    ::setenv("PATH", (dir_.path().string() + ":" + previous_).c_str(), 1);
  }
  ~StubOpener() { ::setenv("PATH", previous_.c_str(), 1); }
  std::string calls() const { return readFile(dir_ / "calls"); }

 private:
  TempDir dir_;
  std::string previous_;
};

TEST(OpenUrl, HandsTheAddressToTheSystemOpenerAsOneArgument) {
  StubOpener opener;
  WorkerPool workers(2);
  testing::BridgeHarness bridge;
  addOpenUrl(bridge.dispatcher, workers, platform::openWithSystem);
  const char* urls[] = {
      "https://cloud.pelorant.app/download?platform=mac&arch=arm64",
      "http://example.com/a b;$(touch /tmp/x)`id`",
      "mailto:someone@example.com?subject=Hi there",
      "tel:+1 555 0100",
  };
  std::string expected;
  for (const char* url : urls) {
    const auto answer = bridge.call("open_url", std::string(R"({"url":)") + bridge::jsonText(url) + "}");
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");
    expected += std::string("1\n") + url + "\n";
    // Each call starts its own opener.
    ASSERT_TRUE(testing::eventually([&] { return opener.calls() == expected; })) << opener.calls();
  }
}

TEST(OpenUrl, RefusesOtherAddressesAndMissingArguments) {
  StubOpener opener;
  WorkerPool workers(1);
  testing::BridgeHarness bridge;
  addOpenUrl(bridge.dispatcher, workers, platform::openWithSystem);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"url":"file:///etc/passwd"})", "cannot be opened"},
      {R"j({"url":"javascript:alert(1)"})j", "cannot be opened"},
      {R"({"url":" https://example.com"})", "cannot be opened"},
      {R"({"url":"--help"})", "cannot be opened"},
      {R"({"url":5})", "open_url: the argument \"url\" must be a string"},
      {R"({})", "open_url: the argument \"url\" must be a string"},
  };
  for (const auto& [args, error] : cases) {
    const auto answer = bridge.call("open_url", args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_NE(answer.text.find(error), std::string::npos) << answer.text;
  }
  EXPECT_EQ(opener.calls(), "");
}

TEST(OpenUrl, AnOpenerThatCannotStartGivesItsReason) {
  WorkerPool workers(1);
  testing::BridgeHarness bridge;
  addOpenUrl(bridge.dispatcher, workers, [](const std::string&) {
    platform::spawnDetached("/nonexistent/xdg-open", {"x"});
  });
  const auto answer = bridge.call("open_url", R"({"url":"https://example.com"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "/nonexistent/xdg-open: No such file or directory");
}

}  // namespace
}  // namespace pelorant::host::commands
