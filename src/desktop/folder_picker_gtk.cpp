#include "desktop/folder_picker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtk/gtk.h>

#include "desktop/gtk_ready.h"

namespace brimvale::desktop {
namespace {

/// Runs the dialog to its end; on the thread that owns the default main context, since GTK's
/// modal run loops on that context.
std::optional<std::filesystem::path> run_dialog(const std::string& title) {
    if (!gtk_ready()) return std::nullopt;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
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

/// One pick, handed to whichever thread runs the default main context.
struct Pick {
    std::string title;
    std::mutex mutex;
    std::condition_variable closed;
    std::atomic<bool> done = false;
    std::optional<std::filesystem::path> chosen;
};

gboolean run_pick(gpointer data) {
    auto& pick = *static_cast<Pick*>(data);
    auto chosen = run_dialog(pick.title);
    const std::lock_guard lock(pick.mutex);
    pick.chosen = std::move(chosen);
    pick.done = true;
    pick.closed.notify_one();
    return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
    Pick pick;
    pick.title = title;
    // Runs the pick here when this thread can take the context (no tray), else queues it on the
    // context for its owner to run.
    g_main_context_invoke(nullptr, run_pick, &pick);
    std::unique_lock lock(pick.mutex);
    while (!pick.closed.wait_for(lock, std::chrono::milliseconds(100), [&] { return pick.done.load(); })) {
        // An owner that has let go of the context (a tray that ended) leaves the queued pick to
        // this thread.
        lock.unlock();
        if (g_main_context_acquire(nullptr)) {
            while (!pick.done) g_main_context_iteration(nullptr, TRUE);
            g_main_context_release(nullptr);
        }
        lock.lock();
    }
    return std::move(pick.chosen);
}

}  // namespace brimvale::desktop
