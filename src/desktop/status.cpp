/*
 * Invalidates the last link check under one lock, so check_link never sees half a request.
 */
#include "desktop/status.h"

namespace brimvale::desktop {

void force_link_recheck(SharedStatus& status) {
    status.update([](StatusSnapshot& record) {
        record.link_checked = false;
        ++record.link_generation;
    });
}

}  // namespace brimvale::desktop
