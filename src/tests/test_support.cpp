/*
 * Gives tests scratch folders, file helpers and a way to drive the bridge dispatcher from their
 * own thread. The dispatcher's post callback puts tasks in a mutex-guarded queue, and the thread
 * inside send or runPosted takes them out and runs them. call wraps its arguments in JSON and
 * hands over to send, which works through the queue until an answer arrives.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace pelorant::host::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pelorant-host-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, std::string_view contents, unsigned mode) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the contents are written before
  // chmod can take away write permission.
  std::ofstream(path, std::ios::binary) << contents;
  ::chmod(path.c_str(), mode);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout gives it one try.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bridge::PermissionSet appPermissions() {
  return bridge::PermissionSet(bridge::mainWindowGrants(), {"https://cloud.example.com", "desktop-server"});
}

BridgeHarness::BridgeHarness() : BridgeHarness(appPermissions()) {}

BridgeHarness::BridgeHarness(bridge::PermissionSet permissions)
    : dispatcher(std::move(permissions), [this](std::function<void()> task) { post(std::move(task)); }) {}

void BridgeHarness::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void BridgeHarness::runPosted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked so that the task can post again; this loop picks up such tasks too.
    task();
  }
}

Answer BridgeHarness::send(std::string_view message) {
  // Shared with the callback, so an answer arriving after the timeout still has somewhere to go.
  auto answer = std::make_shared<std::optional<Answer>>();
  dispatcher.handle(message, [answer](bool ok, std::string text) { *answer = Answer{ok, std::move(text)}; });
  // One deadline covers the whole call, however many tasks run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!answer->has_value()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, end, [this] { return !tasks_.empty(); });
      if (tasks_.empty()) {
        ADD_FAILURE() << "no answer to " << message;
        return {false, "(no answer)"};
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return **answer;
}

Answer BridgeHarness::call(std::string_view name, std::string_view argsJson) {
  // Nothing is escaped: name `a` with the default arguments gives `{"name":"a","args":{}}`.
  return send("{\"name\":\"" + std::string(name) + "\",\"args\":" + std::string(argsJson) + "}");
}

}  // namespace pelorant::host::testing
