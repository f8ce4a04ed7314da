// The HTTP client on libsoup 3 (which WebKitGTK itself uses), on the GLib main loop.
#include "platform/http_client.hpp"

#include <libsoup/soup.h>

#include <map>

namespace pelorant::host::platform {
namespace {

// Each request has an entry in pending_ from send until onDone, and cancel works through that
// entry. The callbacks run on the GLib main loop in the thread that sends, so the map needs no
// lock.
class SoupHttpClient final : public HttpClient {
 public:
  explicit SoupHttpClient(std::size_t maxBody) : session_(soup_session_new()), maxBody_(maxBody) {
    // The timeout is in seconds.
    soup_session_set_timeout(session_, 120);
  }
  ~SoupHttpClient() override {
    for (auto& [id, cancellable] : pending_) g_cancellable_cancel(cancellable);
    g_object_unref(session_);
  }

  void send(std::uint64_t id, HttpRequest request, std::function<void(HttpResult)> done) override {
    SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
    if (message == nullptr) {
      // The one case in which `done` runs before send returns.
      done({false, {}, "\"" + request.url + "\" is not a valid URL"});
      return;
    }
    // Redirects come back to the caller, which decides about the new address.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!request.body.empty()) {
      GBytes* body = g_bytes_new(request.body.data(), request.body.size());
      // The null content type leaves a Content-Type header from the caller as it is. The message
      // keeps its own reference to the bytes, so ours is released next.
      soup_message_set_request_body_from_bytes(message, nullptr, body);
      g_bytes_unref(body);
    }
    GCancellable* cancellable = g_cancellable_new();
    pending_[id] = cancellable;
    // Carries the request's state through the C callback; onDone takes it back and frees it.
    auto* context = new Pending{this, id, message, std::move(done)};
    soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, cancellable, onDone, context);
  }

  // An unknown or finished id is ignored. The entry stays in place here, because onDone still runs
  // for a cancelled request and removes it.
  void cancel(std::uint64_t id) override {
    const auto it = pending_.find(id);
    if (it != pending_.end()) g_cancellable_cancel(it->second);
  }

 private:
  struct Pending {
    SoupHttpClient* client;
    std::uint64_t id;
    SoupMessage* message;
    std::function<void(HttpResult)> done;
  };

  static void onDone(GObject* source, GAsyncResult* result, gpointer data) {
    // Owning the context from the first line frees it on every way out.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    SoupHttpClient* self = pending->client;
    // The entry goes before `done` is called, so `done` may send again under the same id.
    if (auto it = self->pending_.find(pending->id); it != self->pending_.end()) {
      g_object_unref(it->second);
      self->pending_.erase(it);
    }
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    HttpResult out;
    if (body == nullptr) {
      out.error = error != nullptr ? error->message : "the request failed";
      // Replaces GLib's own message with a fixed text for a cancelled request.
      if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) out.error = "the request was cancelled";
      g_clear_error(&error);
    } else if (g_bytes_get_size(body) > self->maxBody_) {
      // A body of exactly maxBody_ bytes still passes.
      out.error = "the response body is larger than " + std::to_string(self->maxBody_) + " bytes";
      g_bytes_unref(body);
    } else {
      // Means that a response arrived, whatever its status: a 404 or a redirect is ok as well.
      out.ok = true;
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
      out.response.body.assign(bytes != nullptr ? bytes : "", size);
      g_bytes_unref(body);
      out.response.status = static_cast<int>(soup_message_get_status(pending->message));
      if (const char* reason = soup_message_get_reason_phrase(pending->message)) out.response.statusText = reason;
      gchar* uri = g_uri_to_string(soup_message_get_uri(pending->message));
      out.response.url = uri;
      g_free(uri);
      soup_message_headers_foreach(
          soup_message_get_response_headers(pending->message),
          [](const char* name, const char* value, gpointer headers) {
            // A header sent several times, such as Set-Cookie, gives one entry for each
            // occurrence.
            static_cast<Headers*>(headers)->emplace_back(name, value);
          },
          &out.response.headers);
    }
    g_object_unref(pending->message);
    // Runs last, when the message and the map entry are already released, and gets the result by
    // move.
    pending->done(std::move(out));
  }

  SoupSession* session_;
  std::size_t maxBody_;
  // Holds one reference to each cancellable, released in onDone.
  std::map<std::uint64_t, GCancellable*> pending_;
};

}  // namespace

std::unique_ptr<HttpClient> createHttpClient(std::size_t maxBody) { return std::make_unique<SoupHttpClient>(maxBody); }

}  // namespace pelorant::host::platform
