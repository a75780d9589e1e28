#pragma once
// The open-file dialog the wallpaper picker uses. Asynchronous: the page's request stays open
// while the user browses, and the main loop keeps running.

#include "app/platform.h"

#include <gtk/gtk.h>

namespace mirvak::gtk {

// `parent` may be null (the dialog is then not tied to a window).
void show_open_file_dialog(GtkWindow* parent, const FileDialogOptions& options, FileDialogAnswer answer);

}
