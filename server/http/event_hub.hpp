#pragma once
// The change events of projects, handed to the streams that follow them. Each event gets an
// id ("<start>-<sequence>"); the latest events are held for a while so that a stream that
// reconnects with the id it saw last receives what it missed, or, when that is no longer
// held, a "state:changed" that tells it to reload.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelorant::http {

struct StreamMessage {
  std::string id;    // empty for messages that are not events (the greeting)
  std::string data;  // JSON text
};

class EventHub;

/// One stream following one project.
class Subscriber {
 public:
  /// Takes the messages that are waiting. An empty answer with ended() true means the
  /// stream is over (the server stops, or the stream fell too far behind).
  std::vector<StreamMessage> take();
  bool ended() const;
  /// Calls `ready` (on the publishing thread, briefly: it must not block or publish) whenever
  /// messages arrive or the stream ends.
  void onReady(std::function<void()> ready);
  /// The id of the last event published before this stream started following.
  const std::string& startId() const { return startId_; }

 private:
  friend class EventHub;
  explicit Subscriber(EventHub& hub) : hub_(hub) {}
  void notify();
  EventHub& hub_;
  std::function<void()> ready_;
  std::deque<StreamMessage> queue_;
  bool ended_ = false;
  std::string projectId_;
  std::string startId_;
};

class EventHub {
 public:
  struct Limits {
    std::size_t maxSubscribers = 128;  // streams at once, over all projects
    std::size_t held = 1024;           // latest events kept for reconnecting streams
    std::size_t maxQueued = 4096;      // events waiting for one stream before it is ended
  };
  EventHub();
  explicit EventHub(Limits limits);

  /// Follows a project. Nothing when the limit of streams is reached. `lastEventId` is the id
  /// a reconnecting stream saw last (empty for a new stream).
  std::shared_ptr<Subscriber> subscribe(const std::string& projectId, std::string_view lastEventId);
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  /// Hands an event (JSON text) to every stream following the project.
  void publish(const std::string& projectId, std::string data);
  /// Ends every stream; later subscriptions are refused.
  void close();
  std::size_t subscribers() const;

 private:
  friend class Subscriber;
  struct Held {
    std::uint64_t sequence;
    std::string projectId;
    std::string data;
  };
  std::string idOf(std::uint64_t sequence) const;

  const Limits limits_;
  const std::string epoch_;
  mutable std::mutex mutex_;
  std::uint64_t sequence_ = 0;
  std::deque<Held> held_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Subscriber>>> following_;
  std::size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace pelorant::http
