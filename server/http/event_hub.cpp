/*
 * Publishing numbers an event, keeps a copy for reconnecting streams and queues it for each live
 * subscriber of that project, whose connection then drains the queue with take(). One hub mutex
 * guards the numbering, the held events and the subscribers' queues, so subscribers keep a
 * reference to the hub and must not outlive it. Ending a stream only marks it: it keeps its place
 * in the count until unsubscribe().
 */
#include "http/event_hub.hpp"

#include "service/json_text.hpp"

#include <algorithm>
#include <charconv>

namespace pelorant::http {

namespace {

std::string startOfProcess() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string reloadEvent(const std::string& projectId) {
  service::JsonText out;
  out.beginObject().member("type", "state:changed").member("projectId", projectId).endObject();
  return out.take();
}

}  // namespace

std::vector<StreamMessage> Subscriber::take() {
  std::lock_guard lock(hub_.mutex_);
  std::vector<StreamMessage> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

// Messages queued before this call, such as a replay from subscribe(), do not trigger the
// callback; a take() after registering picks them up.
void Subscriber::onReady(std::function<void()> ready) {
  std::lock_guard lock(hub_.mutex_);
  ready_ = std::move(ready);
}

// Runs with the hub mutex held, so the callback must not call take(), ended() or onReady() itself:
// the mutex is not recursive and would deadlock.
void Subscriber::notify() {
  if (ready_) ready_();
}

bool Subscriber::ended() const {
  std::lock_guard lock(hub_.mutex_);
  return ended_;
}

EventHub::EventHub() : EventHub(Limits{}) {}

EventHub::EventHub(Limits limits) : limits_(limits), epoch_(startOfProcess()) {}

std::string EventHub::idOf(std::uint64_t sequence) const { return epoch_ + "-" + std::to_string(sequence); }

std::shared_ptr<Subscriber> EventHub::subscribe(const std::string& projectId, std::string_view lastEventId) {
  std::lock_guard lock(mutex_);
  if (closed_ || count_ >= limits_.maxSubscribers) return nullptr;
  std::shared_ptr<Subscriber> subscriber(new Subscriber(*this));
  subscriber->projectId_ = projectId;
  // Read under the same lock that adds the subscriber below, so no event can fall between this id
  // and the first one queued.
  subscriber->startId_ = idOf(sequence_);

  // A reconnecting stream of this process gets what it missed, when that is still held.
  const auto dash = lastEventId.find('-');
  if (dash != std::string_view::npos && lastEventId.substr(0, dash) == epoch_) {
    std::uint64_t seen = 0;
    const auto digits = lastEventId.substr(dash + 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), seen).ec == std::errc{} && seen < sequence_) {
      // With nothing held, this value makes any older id lead to a reload.
      const std::uint64_t oldest = held_.empty() ? sequence_ + 1 : held_.front().sequence;
      // If events 5 to 9 are held, a stream that saw 4 gets its project's events from 5 on; one
      // that saw 3 missed event 4, whose project is no longer known, so it gets one reload
      // carrying id 9.
      if (seen + 1 < oldest) {
        subscriber->queue_.push_back({idOf(sequence_), reloadEvent(projectId)});
      } else {
        for (const auto& event : held_) {
          if (event.sequence > seen && event.projectId == projectId) {
            subscriber->queue_.push_back({idOf(event.sequence), event.data});
          }
        }
      }
    }
  }
  following_[projectId].push_back(subscriber);
  ++count_;
  return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  const auto found = following_.find(subscriber->projectId_);
  if (found == following_.end()) return;
  auto& list = found->second;
  const auto it = std::find(list.begin(), list.end(), subscriber);
  // A repeated call ends here at the latest, so the count drops once per subscriber.
  if (it == list.end()) return;
  list.erase(it);
  --count_;
  if (list.empty()) following_.erase(found);
}

void EventHub::publish(const std::string& projectId, std::string data) {
  std::lock_guard lock(mutex_);
  const std::uint64_t sequence = ++sequence_;
  held_.push_back({sequence, projectId, data});
  while (held_.size() > limits_.held) held_.pop_front();
  const auto found = following_.find(projectId);
  if (found == following_.end()) return;
  const std::string id = idOf(sequence);
  for (const auto& subscriber : found->second) {
    if (subscriber->ended_) continue;
    if (subscriber->queue_.size() >= limits_.maxQueued) {
      // Too far behind: end the stream; it reconnects and catches up or reloads.
      subscriber->ended_ = true;
    } else {
      subscriber->queue_.push_back({id, data});
    }
    subscriber->notify();
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [project, list] : following_) {
    for (const auto& subscriber : list) {
      subscriber->ended_ = true;
      subscriber->notify();
    }
  }
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace pelorant::http
