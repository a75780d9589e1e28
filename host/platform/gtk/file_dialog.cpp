/*
 * Shows GTK's native file chooser without blocking and passes the chosen paths to a callback. The
 * state needed after the opening call returns lives in a heap record, which the response handler
 * takes over, uses once and frees.
 */
#include "platform/gtk/file_dialog.h"

#include "platform/gtk/gobject_ptr.h"

#include <cctype>
#include <memory>

namespace mirvak::gtk {

namespace {

// Holds its own reference to the dialog, because a native dialog is not kept alive by GTK or its
// parent window once the opening function returns.
struct PendingDialog {
    GObjectPtr<GtkFileChooserNative> dialog;
    FileDialogAnswer answer;
};

// GTK 3 matches file patterns case-sensitively; "*.[pP][nN][gG]" accepts "photo.PNG" too.
std::string any_case_pattern(const std::string& extension)
{
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Pattern characters inside an extension are escaped so that they match only
            // themselves.
            pattern += '\\';
            pattern += static_cast<char>(c);
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void on_response(GtkNativeDialog*, gint response, gpointer data)
{
    // Takes ownership back from the signal connection, so the record is freed however this
    // function ends.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(pending->dialog.get()));
        for (GSList* item = files; item; item = item->next) {
            GCharPtr path(static_cast<char*>(item->data));
            if (path)
                paths.emplace_back(path.get());
        }
        // Frees only the list nodes; each path string was already freed by its GCharPtr.
        g_slist_free(files);
    }
    g_signal_handlers_disconnect_by_data(pending->dialog.get(), data);
    // Called for cancelling or closing too, then with an empty list, so the caller gets an answer
    // either way.
    pending->answer(std::move(paths));
}

}

void show_open_file_dialog(GtkWindow* parent, const FileDialogOptions& options, FileDialogAnswer answer)
{
    const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(options.directory ? "Choose a folder" : "Open", parent, action, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    for (const auto& filter : options.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        // A lone "*" means any file and skips the helper, which would escape it to "*.\*" and
        // match only names ending in a literal ".*".
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(file_filter, extension == "*" ? "*" : any_case_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);    // takes the floating reference
    }

    auto* pending = new PendingDialog { dialog, std::move(answer) };
    g_signal_connect(dialog.get(), "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

}
