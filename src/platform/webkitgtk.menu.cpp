/*
 * Builds the window's menu bar and carries out its commands on the window or the web view. One
 * heap-allocated context, shared by all items, holds both pointers and the app's identity, and
 * each handler gets it back as its signal data. Editing shortcuts are only displayed, so those
 * keys still reach the page, whereas quit, close and full screen are bound through an accelerator
 * group on the window. The context belongs to the menu bar and is deleted with it, so the handlers
 * never outlive their data.
 */
#include "platform/webkitgtk.hpp"

#include <string>

namespace pelorant::host::platform::webkitgtk {
namespace {

// Borrows the two widgets but copies the identity, so the caller's AppIdentity need not outlive
// the call that builds the bar.
struct MenuContext {
  GtkWindow* window;
  WebKitWebView* view;
  AppIdentity identity;
};

// An item whose shortcut is shown but not bound: the key itself goes to the web view, which
// handles undo, copy, paste and the rest for the page (and page scripts see the key).
GtkWidget* item(GtkWidget* menu, const char* label, guint key, GdkModifierType mods, GCallback activate, gpointer data) {
  GtkWidget* entry = gtk_menu_item_new_with_mnemonic(label);
  if (key != 0) {
    // The entry's child is the label that draws the shortcut text. Setting the accelerator there
    // changes only what is shown and binds no key.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry));
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }
  g_signal_connect(entry, "activate", activate, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  return entry;
}

// An item with a bound shortcut (for keys the page has no use for).
void boundItem(GtkWidget* menu, GtkAccelGroup* accel, const char* label, guint key, GdkModifierType mods,
               GCallback activate, gpointer data) {
  // Key 0 skips the display-only label, because the accelerator added next supplies the shortcut
  // text itself through GTK_ACCEL_VISIBLE.
  GtkWidget* entry = item(menu, label, 0, GdkModifierType(0), activate, data);
  gtk_widget_add_accelerator(entry, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
}

void separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Returns the inner menu, not the entry on the bar, so that callers can append items to it.
GtkWidget* submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void editing(WebKitWebView* view, const char* command) { webkit_web_view_execute_editing_command(view, command); }

void onAbout(GtkMenuItem*, gpointer data) {
  auto* context = static_cast<MenuContext*>(data);
  gtk_show_about_dialog(context->window, "program-name", context->identity.productName.c_str(), "version",
                        context->identity.version.c_str(), "comments", context->identity.description.c_str(),
                        nullptr);
}
// Serves both Quit and Close Window. It asks the window to close as its close button would, and
// destroying the app's only window ends the event loop.
void onClose(GtkMenuItem*, gpointer data) { gtk_window_close(static_cast<MenuContext*>(data)->window); }
void onUndo(GtkMenuItem*, gpointer data) { editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_UNDO); }
void onRedo(GtkMenuItem*, gpointer data) { editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_REDO); }
void onCut(GtkMenuItem*, gpointer data) { editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_CUT); }
void onCopy(GtkMenuItem*, gpointer data) { editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_COPY); }
void onPaste(GtkMenuItem*, gpointer data) { editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_PASTE); }
void onSelectAll(GtkMenuItem*, gpointer data) {
  editing(static_cast<MenuContext*>(data)->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
}
void onFullScreen(GtkMenuItem*, gpointer data) {
  GtkWindow* window = static_cast<MenuContext*>(data)->window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // GTK 3 has no getter for full screen, so the state comes from the GdkWindow. A window not yet
  // realized has none and counts as not full screen.
  const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}
void onMinimize(GtkMenuItem*, gpointer data) { gtk_window_iconify(static_cast<MenuContext*>(data)->window); }
void onMaximize(GtkMenuItem*, gpointer data) {
  GtkWindow* window = static_cast<MenuContext*>(data)->window;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace

GtkWidget* standardMenuBar(GtkWindow* window, WebKitWebView* view, const AppIdentity& identity) {
  auto* context = new MenuContext{window, view, identity};
  GtkWidget* bar = gtk_menu_bar_new();
  // The context lives as long as the menu bar.
  g_object_set_data_full(G_OBJECT(bar), "pelorant-menu", context, [](gpointer p) { delete static_cast<MenuContext*>(p); });
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  // The window keeps its own reference to the group, so the local one can go.
  g_object_unref(accel);
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  // The underscore marks the next letter as the mnemonic: a product named "Pelorant" gives
  // "_Pelorant", opened with Alt+P.
  GtkWidget* app = submenu(bar, ("_" + identity.productName).c_str());
  item(app, ("_About " + identity.productName).c_str(), 0, GdkModifierType(0), G_CALLBACK(onAbout), context);
  separator(app);
  boundItem(app, accel, "_Quit", GDK_KEY_q, ctrl, G_CALLBACK(onClose), context);

  GtkWidget* file = submenu(bar, "_File");
  boundItem(file, accel, "_Close Window", GDK_KEY_w, ctrl, G_CALLBACK(onClose), context);

  GtkWidget* edit = submenu(bar, "_Edit");
  // The edit items use item(), not boundItem(). Binding Ctrl+Z or Ctrl+C on the window could take
  // the key before the page sees it.
  item(edit, "_Undo", GDK_KEY_z, ctrl, G_CALLBACK(onUndo), context);
  item(edit, "_Redo", GDK_KEY_z, ctrlShift, G_CALLBACK(onRedo), context);
  separator(edit);
  item(edit, "Cu_t", GDK_KEY_x, ctrl, G_CALLBACK(onCut), context);
  item(edit, "_Copy", GDK_KEY_c, ctrl, G_CALLBACK(onCopy), context);
  item(edit, "_Paste", GDK_KEY_v, ctrl, G_CALLBACK(onPaste), context);
  item(edit, "Select _All", GDK_KEY_a, ctrl, G_CALLBACK(onSelectAll), context);

  GtkWidget* viewMenu = submenu(bar, "_View");
  boundItem(viewMenu, accel, "Toggle _Full Screen", GDK_KEY_F11, GdkModifierType(0), G_CALLBACK(onFullScreen), context);

  GtkWidget* windowMenu = submenu(bar, "_Window");
  item(windowMenu, "Mi_nimize", 0, GdkModifierType(0), G_CALLBACK(onMinimize), context);
  item(windowMenu, "_Maximize", 0, GdkModifierType(0), G_CALLBACK(onMaximize), context);
  separator(windowMenu);
  item(windowMenu, "_Close Window", 0, GdkModifierType(0), G_CALLBACK(onClose), context);
  // The bar still has the floating reference of a new widget, which the container it is packed
  // into takes over.
  return bar;
}

}  // namespace pelorant::host::platform::webkitgtk
