/*
 * Shows a failure in a modal GTK dialog, blocking until it closes, and returns silently when GTK
 * is not ready.
 */
#include "desktop/error_box.h"

#include <string>

#include <gtk/gtk.h>

#include "desktop/gtk_ready.h"

namespace brimvale::desktop {

void show_error_box(std::string_view headline, std::string_view detail) {
    if (!gtk_ready()) return;
    const std::string primary(headline);
    const std::string secondary(detail);
    // GTK takes a printf format here and below; passing the text through "%s" keeps its percent
    // signs literal.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Brimvale Companion");
    (void)gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Lets GTK take the closed box off the screen before the program ends.
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace brimvale::desktop
