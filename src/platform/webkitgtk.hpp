#pragma once
// The WebKitGTK backend's own pieces, shared by its files only.

#include "platform/webview.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelorant::host::platform::webkitgtk {

/// The menu bar with the platform's standard items: the app menu (About, Quit), File
/// (Close Window), Edit (Undo, Redo, Cut, Copy, Paste, Select All, acting on the web view),
/// View (Toggle Full Screen), Window (Minimize, Maximize, Close Window).
GtkWidget* standardMenuBar(GtkWindow* window, WebKitWebView* view, const AppIdentity& identity);

}  // namespace pelorant::host::platform::webkitgtk
