/*
 * Carries a single answer, success or failure, from whichever thread produces it to the deliver
 * callback on the main thread.
 */
#include "bridge/responder.hpp"

namespace pelorant::host::bridge {

// The state is shared, so copies of a responder count as one: an answer through any of them closes
// them all.
Responder::Responder(Deliver deliver, Post post, std::thread::id mainThread) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->post = std::move(post);
  state_->mainThread = mainThread;
}

void Responder::succeed(std::string json) const { answer(true, std::move(json)); }
void Responder::fail(std::string message) const { answer(false, std::move(message)); }
bool Responder::answered() const { return state_->answered.load(); }

void Responder::answer(bool ok, std::string text) const {
  // The atomic exchange lets one caller through even when two threads answer together; later
  // answers are dropped silently.
  if (state_->answered.exchange(true)) return;
  if (std::this_thread::get_id() == state_->mainThread) {
    state_->deliver(ok, std::move(text));
    return;
  }
  // The task holds the state itself, so it can still deliver after every responder is gone.
  state_->post([state = state_, ok, text = std::move(text)]() mutable { state->deliver(ok, std::move(text)); });
}

}  // namespace pelorant::host::bridge
