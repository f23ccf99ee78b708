#pragma once

namespace brimvale::desktop {

/// GTK set up for a dialog on the calling thread, at the first use and again after a failure,
/// since a display may have appeared since; false where it cannot open the display. GTK does not
/// set the process's locale: the JSON code and the readers of game files expect the C locale's
/// number format.
[[nodiscard]] bool gtk_ready();

}  // namespace brimvale::desktop
