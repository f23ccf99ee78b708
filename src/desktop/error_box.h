#pragma once

#include <string_view>

namespace brimvale::desktop {

/// Says `headline`, then `detail`, in the system's own message box titled "Brimvale Companion",
/// with an error icon and one "OK" button, and waits until the player closes it: for a failure
/// that ends the program before its window opens, when it was started from a menu or at login
/// with no terminal to read. Where no box can open (no display), nothing shows.
void show_error_box(std::string_view headline, std::string_view detail);

}  // namespace brimvale::desktop
