#pragma once

#include <string>
#include <vector>

#include "recording_ui.h"

namespace brimvale::desktop::testing {

/// What a person reads of drawn items, one line each, containers and spaces left out:
/// "[size] [colour] [strong] text" for texts and dot rows (the dot's colour), "[x] label" or
/// "[ ] label" for checkboxes, "button label" and "primary label" for buttons, "field id",
/// "spinner", "section title"; " (disabled)" after a control that cannot be used.
[[nodiscard]] std::vector<std::string> rows(const std::vector<Drawn>& drawn);

}  // namespace brimvale::desktop::testing
