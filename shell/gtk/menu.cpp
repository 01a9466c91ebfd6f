#include "shell/gtk/menu.h"

namespace zen::shell::gtk {
namespace {

struct MenuContext {
  GtkWindow* window;
  WebKitWebView* view;
  std::string product_name;
  std::string version;
};

using Action = void (*)(MenuContext&);

GtkWidget* add_item(GtkWidget* menu, GtkAccelGroup* accel, const char* label, guint key,
                    GdkModifierType mods, Action action, MenuContext* ctx) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  if (key != 0) {
    gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  }
  g_object_set_data(G_OBJECT(item), "zen-action", reinterpret_cast<gpointer>(action));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                     auto act =
                         reinterpret_cast<Action>(g_object_get_data(G_OBJECT(self), "zen-action"));
                     act(*static_cast<MenuContext*>(data));
                   }),
                   ctx);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkWidget* add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void edit(MenuContext& c, const char* command) {
  webkit_web_view_execute_editing_command(c.view, command);
}

void about(MenuContext& c) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), c.product_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), c.version.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), c.window);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void toggle_fullscreen(MenuContext& c) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(c.window));
  if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(c.window);
  } else {
    gtk_window_fullscreen(c.window);
  }
}

void zoom(MenuContext& c) {
  if (gtk_window_is_maximized(c.window)) {
    gtk_window_unmaximize(c.window);
  } else {
    gtk_window_maximize(c.window);
  }
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const MenuInfo& info) {
  auto* ctx = new MenuContext{window, view, info.product_name, info.version};
  g_object_set_data_full(
      G_OBJECT(window), "zen-menu-context", ctx,
      +[](gpointer p) { delete static_cast<MenuContext*>(p); });
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  g_object_unref(accel);
  const auto ctrl = GDK_CONTROL_MASK;
  const auto none = static_cast<GdkModifierType>(0);

  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* app = add_menu(bar, info.product_name.c_str());
  std::string about_label = "About " + info.product_name;
  add_item(app, accel, about_label.c_str(), 0, none, about, ctx);
  add_separator(app);
  std::string hide = "Hide " + info.product_name;
  add_item(
      app, accel, hide.c_str(), GDK_KEY_h, ctrl,
      [](MenuContext& c) { gtk_window_iconify(c.window); }, ctx);
  add_separator(app);
  std::string quit = "Quit " + info.product_name;
  add_item(
      app, accel, quit.c_str(), GDK_KEY_q, ctrl, [](MenuContext&) { gtk_main_quit(); }, ctx);

  GtkWidget* file = add_menu(bar, "File");
  add_item(
      file, accel, "Close Window", GDK_KEY_w, ctrl,
      [](MenuContext& c) { gtk_window_close(c.window); }, ctx);

  GtkWidget* edit_menu = add_menu(bar, "Edit");
  add_item(
      edit_menu, accel, "Undo", GDK_KEY_z, ctrl,
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_UNDO); }, ctx);
  add_item(
      edit_menu, accel, "Redo", GDK_KEY_z, static_cast<GdkModifierType>(ctrl | GDK_SHIFT_MASK),
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_REDO); }, ctx);
  add_separator(edit_menu);
  add_item(
      edit_menu, accel, "Cut", GDK_KEY_x, ctrl,
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_CUT); }, ctx);
  add_item(
      edit_menu, accel, "Copy", GDK_KEY_c, ctrl,
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_COPY); }, ctx);
  add_item(
      edit_menu, accel, "Paste", GDK_KEY_v, ctrl,
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_PASTE); }, ctx);
  add_item(
      edit_menu, accel, "Select All", GDK_KEY_a, ctrl,
      [](MenuContext& c) { edit(c, WEBKIT_EDITING_COMMAND_SELECT_ALL); }, ctx);

  GtkWidget* view_menu = add_menu(bar, "View");
  add_item(view_menu, accel, "Toggle Full Screen", GDK_KEY_f,
           static_cast<GdkModifierType>(ctrl | GDK_SUPER_MASK), toggle_fullscreen, ctx);

  GtkWidget* window_menu = add_menu(bar, "Window");
  add_item(
      window_menu, accel, "Minimize", GDK_KEY_m, ctrl,
      [](MenuContext& c) { gtk_window_iconify(c.window); }, ctx);
  add_item(window_menu, accel, "Zoom", 0, none, zoom, ctx);
  add_separator(window_menu);
  // The File menu carries the same item's accelerator.
  add_item(
      window_menu, accel, "Close Window", 0, none,
      [](MenuContext& c) { gtk_window_close(c.window); }, ctx);

  add_menu(bar, "Help");
  return bar;
}

}  // namespace zen::shell::gtk
