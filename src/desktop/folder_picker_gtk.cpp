#include "desktop/folder_picker.h"

#include <string>

#include <gtk/gtk.h>

namespace brimvale::desktop {
namespace {

/// GTK on the first use. It must not set the process's locale: the JSON code and the readers
/// of game files expect the C locale's number format.
bool gtk_ready() {
    static const bool locale_kept = [] {
        gtk_disable_setlocale();
        return true;
    }();
    (void)locale_kept;
    // Tried again on every pick: a display may have appeared since.
    return gtk_init_check(nullptr, nullptr) == TRUE;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
    if (!gtk_ready()) return std::nullopt;
    const std::string title_text(title);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title_text.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Opens in the home folder rather than the list of recent files, which holds no folders and
    // in which a typed path cannot be chosen.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    // Lets GTK take the closed dialog off the screen before the window draws again.
    while (gtk_events_pending()) gtk_main_iteration();
    return chosen;
}

}  // namespace brimvale::desktop
