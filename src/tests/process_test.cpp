// Child processes started directly: piped output drained in the background, standard input
// closed at once, arguments and environment passed exactly.
#include "platform/process.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace pelorant::host::platform {
namespace {
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(SpawnPiped, DrainsLargeOutputAndClosesStandardInput) {
  TempDir dir;
  const auto done = dir / "done";
  // 8 MiB on each stream: far more than a pipe holds. `cat` ends only at end-of-file.
  writeFile(dir / "child",
            "#!/bin/sh\ncat > /dev/null\nhead -c 8388608 /dev/zero\nhead -c 8388608 /dev/zero >&2\n"
            "printf '%s|%s' \"$PELORANT_APP_VERSION\" \"$1\" > " + done.string() + "\nexit 7\n",
            0755);
  std::atomic<std::size_t> out = 0, err = 0;
  std::atomic<bool> ended = false;
  ExitStatus status;
  std::mutex mutex;
  PipedChild child;
  child.program = dir / "child";
  child.args = {"one arg; $(id)"};
  child.environment = {{"PELORANT_APP_VERSION", "4.3.0"}};
  child.onOutput = [&](Stream stream, std::string_view data) { (stream == Stream::Stdout ? out : err) += data.size(); };
  child.onExit = [&](ExitStatus s) {
    std::lock_guard lock(mutex);
    status = s;
    ended = true;
  };
  EXPECT_GT(spawnPiped(child), 0);
  ASSERT_TRUE(testing::eventually([&] { return ended.load(); }, std::chrono::seconds(30)));
  EXPECT_EQ(readFile(done), "4.3.0|one arg; $(id)");
  EXPECT_EQ(out.load(), 8388608u);
  EXPECT_EQ(err.load(), 8388608u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(status.code, 7);
  EXPECT_FALSE(status.signal.has_value());
}

TEST(SpawnPiped, TheChildInheritsNoDescriptorOfTheHost) {
  TempDir dir;
  // A descriptor of this process without close-on-exec, as a library might leave one.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 100);
  ASSERT_EQ(leaked, 100);
  writeFile(dir / "child", "#!/bin/sh\nif [ -e /proc/$$/fd/100 ]; then echo open; else echo closed; fi\n", 0755);
  std::string seen;
  std::atomic<bool> ended = false;
  std::mutex mutex;
  PipedChild child;
  child.program = dir / "child";
  child.onOutput = [&](Stream, std::string_view data) {
    std::lock_guard lock(mutex);
    seen += data;
  };
  child.onExit = [&](ExitStatus) { ended = true; };
  spawnPiped(child);
  ASSERT_TRUE(testing::eventually([&] { return ended.load(); }));
  ::close(leaked);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, "closed\n");
}

TEST(SpawnPiped, ReportsWhyAChildCannotStart) {
  TempDir dir;
  writeFile(dir / "not-executable", "#!/bin/sh\n", 0644);
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "missing").string(), "No such file or directory"},
      {(dir / "not-executable").string(), "Permission denied"},
  };
  for (const auto& [program, reason] : cases) {
    PipedChild child;
    child.program = program;
    try {
      spawnPiped(child);
      ADD_FAILURE() << program;
    } catch (const HostError& error) {
      EXPECT_EQ(std::string(error.what()), program + ": " + reason);
    }
  }
}

TEST(Execute, CollectsBoundedOutputAndTheExit) {
  TempDir dir;
  writeFile(dir / "child", "#!/bin/sh\nprintf 0123456789\nprintf err >&2\nkill -TERM $$\n", 0755);
  const ExecResult result = execute(dir / "child", {}, 4);
  EXPECT_EQ(result.stdoutText, "0123");
  EXPECT_EQ(result.stderrText, "err");
  EXPECT_FALSE(result.status.code.has_value());
  EXPECT_EQ(result.status.signal, 15);
}

TEST(SpawnDetached, DoesNotWaitForTheProgram) {
  TempDir dir;
  writeFile(dir / "slow", "#!/bin/sh\nsleep 2\ntouch \"$1\"\n", 0755);
  const auto start = std::chrono::steady_clock::now();
  spawnDetached((dir / "slow").string(), {(dir / "finished").string()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(dir / "finished"));
}

}  // namespace
}  // namespace pelorant::host::platform
