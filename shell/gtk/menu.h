// The default application menu: the application's, File, Edit, View, Window and Help menus.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend.h"

namespace zen::shell::gtk {

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const MenuInfo& info);

}  // namespace zen::shell::gtk
