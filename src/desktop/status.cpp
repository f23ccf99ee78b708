#include "desktop/status.h"

namespace brimvale::desktop {

void force_link_recheck(SharedStatus& status) {
    status.update([](StatusSnapshot& record) { record.link_checked = false; });
}

}  // namespace brimvale::desktop
