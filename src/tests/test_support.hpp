#pragma once
// Helpers for the host's tests: temporary folders, files, and a bridge to call.

#include "bridge/dispatcher.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pelorant::host::testing {

/// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644);

/// Waits (polling) until `done` holds; answers whether it did within the time.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct Answer {
  bool ok = false;
  std::string text;  // JSON when ok, the error text otherwise
};

/// A dispatcher whose "main thread" is the test's thread: tasks posted from workers run
/// while a call waits for its answer.
class BridgeHarness {
 public:
  explicit BridgeHarness(bridge::PermissionSet permissions);
  BridgeHarness();

  /// Calls `name` with `argsJson` and waits for the answer.
  Answer call(std::string_view name, std::string_view argsJson = "{}");
  /// Sends a raw message text and waits for the answer.
  Answer send(std::string_view message);
  /// Runs what was posted to the main thread so far.
  void runPosted();

  /// Queues a task for the "main thread" (run while a call waits, or by runPosted).
  void post(std::function<void()> task);

  bridge::Dispatcher dispatcher;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

/// The permission set of the app's window with a fixed cloud base URL.
bridge::PermissionSet appPermissions();

}  // namespace pelorant::host::testing
