// The application, window and web view on GTK 3 and WebKitGTK 4.1.
#include "common/files.hpp"
#include "common/host_error.hpp"
#include "platform/webkitgtk.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace pelorant::host::platform {
namespace {

// One bridge message's reply: answered once; a reply nobody answered is refused when the
// last reference goes, so the page's Promise always settles.
struct PendingReply {
  // Both pointers are references of its own, taken in the constructor and given back in the
  // destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool done = false;

  // The answer may come long after the signal handler that delivered the reply has returned, so
  // the reply and its script context are each kept alive by a reference taken here.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), context(c) {
    g_object_ref(context);
  }
  // Runs when the last shared_ptr to this object goes. The refusal has to come before the unrefs,
  // since it still uses the reply.
  ~PendingReply() {
    if (!done) webkit_script_message_reply_return_error_message(reply, "The host dropped the call");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // A copy would release the same two references a second time and carry its own done flag, so
  // sharing goes through the shared_ptr made in onMessage.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first call wins and later ones do nothing. answer(true, "{}") resolves the page's Promise
  // with the string "{}", and answer(false, "no") rejects it with the message "no".
  void answer(bool ok, const std::string& text) {
    if (done) return;
    done = true;
    if (ok) {
      // The new value carries a reference that belongs to this function, so it is dropped once the
      // reply has been given.
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
  }
};

// Works on the toplevel and web view that run() builds. It takes no references to them, so its
// methods may be called only while those widgets exist.
class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }

  void runScript(std::string_view script) override {
    const std::string text(script);
    // The call returns before the script has run. The null world name selects the page's own
    // script world, so the script sees the page's globals. With no callback, its result and its
    // errors are dropped.
    webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // GTK measures in logical pixels while WindowState holds physical ones, so each size and
  // position is multiplied by the integer scale factor: a width of 800 at scale 2 is reported as
  // 1600.
  WindowState state() const override {
    WindowState state;
    GtkWidget* widget = GTK_WIDGET(window_);
    const int scale = gtk_widget_get_scale_factor(widget);
    state.scaleFactor = scale;
    if (const char* title = gtk_window_get_title(window_)) state.title = title;
    gboolean dark = FALSE;
    // Either sign is enough for "dark": the application preference, or a theme name containing
    // "dark" in any letter case, such as "Adwaita-dark".
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    gchar* themeName = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &themeName, nullptr);
    // g_object_get hands over a copy of the theme name, and g_ascii_strdown makes another. Both
    // are freed below, where g_free accepts the null of an unset name.
    gchar* lower = themeName != nullptr ? g_ascii_strdown(themeName, -1) : nullptr;
    const bool darkName = lower != nullptr && g_strrstr(lower, "dark") != nullptr;
    g_free(lower);
    g_free(themeName);
    state.theme = dark || darkName ? "dark" : "light";

    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    state.innerWidth = width * scale;
    state.innerHeight = height * scale;
    // A starting value for the outer size, replaced below by the real frame once the window has a
    // GdkWindow.
    state.outerWidth = state.innerWidth;
    state.outerHeight = state.innerHeight;
    // There is no GdkWindow until the widget is realized. Until then the positions stay 0 and
    // minimized, fullscreen and alwaysOnTop stay false.
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      state.innerX = x * scale;
      state.innerY = y * scale;
      GdkRectangle frame{};
      // The extents include the window manager's title bar and borders, which the inner size and
      // origin leave out.
      gdk_window_get_frame_extents(gdk, &frame);
      state.outerX = frame.x * scale;
      state.outerY = frame.y * scale;
      state.outerWidth = frame.width * scale;
      state.outerHeight = frame.height * scale;
      const GdkWindowState flags = gdk_window_get_state(gdk);
      state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
      state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      state.alwaysOnTop = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    state.maximized = gtk_window_is_maximized(window_);
    state.focused = gtk_window_is_active(window_);
    state.visible = gtk_widget_get_visible(widget);
    state.enabled = gtk_widget_get_sensitive(widget);
    state.decorated = gtk_window_get_decorated(window_);
    state.resizable = gtk_window_get_resizable(window_);
    // Follows the resizable flag, so a window of fixed size also reports that it cannot be
    // maximized.
    state.maximizable = state.resizable;
    state.closable = gtk_window_get_deletable(window_);

    GtkAllocation view{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &view);
    int viewX = 0, viewY = 0;
    // Maps the view's top left corner into window coordinates. A view that starts 25 logical
    // pixels below the top gives a viewY of 50 at scale 2.
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), widget, 0, 0, &viewX, &viewY);
    state.viewX = viewX * scale;
    state.viewY = viewY * scale;
    state.viewWidth = view.width * scale;
    state.viewHeight = view.height * scale;
    return state;
  }

  // Both calls are requests to the window manager, so state() may still report the old value just
  // after this returns.
  void toggleMaximize() override {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// GTK and WebKit callbacks are plain function pointers, so the handlers are static and most get
// this object back through `data`. It must therefore outlive the event loop in run(). Scheme
// requests go to the serve callback, bridge messages to onMessage, and work from other threads
// comes in through post().
class GtkApplicationImpl final : public Application {
 public:
  void run(AppSettings settings, std::function<void(Window&)> onWindowCreated) override;
  void post(std::function<void()> task) override;
  // Asks the loaded library rather than the header macros, so the answer is the version in use at
  // run time.
  std::string frameworkVersion() const override {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }

 private:
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data);
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data);

  bool trusted(const char* uri) const {
    const std::string& origin = settings_.webView.trustedOrigin;
    return uri != nullptr && std::string_view(uri).substr(0, origin.size() + 1) == origin + "/";
  }

  // Holds the callbacks that the handlers call for as long as the loop runs, so run() fills it
  // before connecting anything.
  AppSettings settings_;
  // Null until run() has created the view.
  WebKitWebView* view_ = nullptr;
  // Set in run() before the loop starts, because the posted start-up task dereferences it.
  std::unique_ptr<GtkWindowImpl> window_;
};

void GtkApplicationImpl::post(std::function<void()> task) {
  // GLib passes on only a raw pointer, so the task moves to the heap. The destroy notify deletes
  // it when the source goes, which covers a source removed before it ever ran.
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after a single run, which in turn triggers the deleter.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Answers within the call: serve runs to its end on the main thread, and the finished response is
// handed to WebKit before this returns.
void GtkApplicationImpl::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkApplicationImpl*>(data);
  SchemeRequest in;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method != nullptr ? method : "GET";
  in.uri = webkit_uri_scheme_request_get_uri(request);
  SchemeResponse out = self->settings_.webView.serve(in);

  // GBytes wraps the string's buffer without copying it, so the string lives on the heap until the
  // last reader lets go, which can be after this function returns. The string must not be changed
  // once its data pointer has been taken.
  auto* body = new std::string(std::move(out.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(out.status), out.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, out.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Also as a header, so page scripts reading a response's headers see it.
  soup_message_headers_replace(headers, "Content-Type", out.mimeType.c_str());
  // Appending keeps repeated names, so a header listed twice is sent twice.
  for (const auto& [name, value] : out.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response refers to the stream and the stream to the bytes, so these calls drop only the
  // local references while WebKit goes on reading.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Each path returns TRUE, which tells WebKit that the message is handled and its reply is given
// now or will follow. The two early refusals answer the reply directly, because no PendingReply
// exists yet.
gboolean GtkApplicationImpl::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<GtkApplicationImpl*>(data);
  // Only the app's own pages may call the host.
  if (!self->trusted(webkit_web_view_get_uri(self->view_))) {
    webkit_script_message_reply_return_error_message(reply, "The host bridge answers only the app's own pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "The host bridge takes JSON text");
    return TRUE;
  }
  // Returns a newly allocated string, which is freed once its text has been copied.
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  // A std::function must be copyable, so the callback shares the PendingReply through a
  // shared_ptr. If the host drops every copy of the callback unanswered, the destructor refuses
  // the call.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  self->settings_.webView.onMessage(std::move(message),
                                    [pending](bool ok, std::string answer) { pending->answer(ok, answer); });
  return TRUE;
}

void GtkApplicationImpl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkApplicationImpl*>(data);
  // Committed means the new document has replaced the old one, so a reload after a crash is
  // reported here too. The callback is optional, and calling an empty std::function would throw.
  if (event == WEBKIT_LOAD_COMMITTED && self->settings_.webView.onPageLoadStarted) {
    self->settings_.webView.onPageLoadStarted();
  }
}

GtkWidget* GtkApplicationImpl::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // One window only: requests for new windows (window.open, target="_blank" links the
  // link interceptor leaves alone) open nothing.
  return nullptr;
}

void GtkApplicationImpl::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A crashed page would leave the window blank; load the UI again.
  webkit_web_view_reload(view);
}

// Gives the WebDriver session the app's name and version, then connects the handler that supplies
// its web view.
void GtkApplicationImpl::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkApplicationImpl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->settings_.identity.productName.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(self->settings_.identity.major),
                                      static_cast<guint64>(self->settings_.identity.minor),
                                      static_cast<guint64>(self->settings_.identity.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
}

// The session gets the app's existing view instead of a new one. That view was created with
// is-controlled-by-automation set, as WebKit requires of a view it drives.
WebKitWebView* GtkApplicationImpl::onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkApplicationImpl*>(data)->view_;
}

// Builds from the inside out: web context, content manager, view, window, then the first load. The
// view takes the first two at construction, and the handlers are connected before loading so that
// they see the first page's events.
void GtkApplicationImpl::run(AppSettings settings, std::function<void(Window&)> onWindowCreated) {
  // Comes first because the references `web` and `w` below point into the member, and the handlers
  // read it through this.
  settings_ = std::move(settings);
  const WebViewSettings& web = settings_.webView;

  // Mode 0700 keeps the page's stored data readable by the owner alone.
  createFolders(web.dataDirectory, 0700);
  createFolders(web.cacheDirectory, 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", web.dataDirectory.c_str(), "base-cache-directory", web.cacheDirectory.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, web.scheme.c_str(), onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure puts the scheme on a level with https for features that need a secure context, and
  // CORS-enabled lets pages make cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, web.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, web.scheme.c_str());
  if (web.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, web.bridgeName.c_str(), nullptr);
  // The detail after "::" must equal the registered handler name, or the signal never reaches
  // onMessage.
  const std::string signal = "script-message-with-reply-received::" + web.bridgeName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onMessage), this);
  const std::string pattern = web.trustedOrigin + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(web.initScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", web.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references to both objects by now.
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* viewSettings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(viewSettings, FALSE);
  // Stops scripts from opening windows without a user action. Requests that come from one still
  // end in onCreate, which opens nothing.
  webkit_settings_set_javascript_can_open_windows_automatically(viewSettings, FALSE);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  const WindowSettings& w = settings_.window;
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_deletable(window, w.closable);
  gtk_window_set_keep_above(window, w.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(window, w.skipTaskbar);
  gtk_window_set_focus_on_map(window, w.focused);
  gtk_window_set_role(window, w.label.c_str());
  // GTK remembers both requests for a window not yet shown and applies them when it appears.
  if (w.maximized) gtk_window_maximize(window);
  if (w.fullscreen) gtk_window_fullscreen(window);
  // Ends gtk_main, and with it run(), once the window has been closed.
  g_signal_connect(toplevel, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The menu bar keeps its natural height, and the view packed next expands into all remaining
  // space.
  gtk_box_pack_start(GTK_BOX(box), webkitgtk::standardMenuBar(window, view_, settings_.identity), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), box);
  window_ = std::make_unique<GtkWindowImpl>(w.label, window, view_);

  webkit_web_view_load_uri(view_, web.startUrl.c_str());
  if (w.visible) {
    gtk_widget_show_all(toplevel);
    // Puts the keyboard in the page from the start instead of leaving focus to GTK's choice.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  // The window exists; the rest of start-up runs once the loop turns.
  post([this, onWindowCreated = std::move(onWindowCreated)] { onWindowCreated(*window_); });
  // Blocks until the window is destroyed. The start-up task posted above runs in here.
  gtk_main();
}

}  // namespace

// gtk_init_check reports failure where gtk_init would end the process, so the caller gets a
// HostError. It also removes the options GTK understands from the arguments, hence the references.
std::unique_ptr<Application> createApplication(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) {
    // With DISPLAY set to ":0" the message ends in "display :0", and without the variable it stops
    // after "display".
    const char* display = std::getenv("DISPLAY");
    throw HostError(std::string("cannot open the display") + (display != nullptr ? std::string(" ") + display : ""));
  }
  return std::make_unique<GtkApplicationImpl>();
}

}  // namespace pelorant::host::platform
