/*
 * Runs `gtk_disable_setlocale` once, before the first `gtk_init_check`, since it has no effect
 * later.
 */
#include "desktop/gtk_ready.h"

#include <gtk/gtk.h>

namespace brimvale::desktop {

bool gtk_ready() {
    static const bool locale_kept = [] {
        gtk_disable_setlocale();
        return true;
    }();
    (void)locale_kept;
    return gtk_init_check(nullptr, nullptr) == TRUE;
}

}  // namespace brimvale::desktop
