#pragma once
// Answers one bridge call exactly once, from whichever thread finishes the work: the
// answer itself is always delivered on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace pelorant::host::bridge {

class Responder {
 public:
  /// Hands the answer to the page (main thread): ok with JSON text, or an error text.
  using Deliver = std::function<void(bool ok, std::string text)>;
  /// Runs a task on the main thread.
  using Post = std::function<void(std::function<void()>)>;

  Responder(Deliver deliver, Post post, std::thread::id mainThread);

  /// Answers with a JSON value (its text). Later answers are ignored.
  void succeed(std::string json) const;
  /// Answers with an error text. Later answers are ignored.
  void fail(std::string message) const;
  bool answered() const;

 private:
  struct State {
    std::atomic<bool> answered{false};
    Deliver deliver;
    Post post;
    std::thread::id mainThread;
  };
  void answer(bool ok, std::string text) const;

  std::shared_ptr<State> state_;
};

}  // namespace pelorant::host::bridge
