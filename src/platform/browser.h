#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brimvale::platform {

/// Hands `url` to the desktop's opener ("xdg-open"), as one argument and without a shell,
/// and does not wait for it. The caller decides which URLs may be opened.
[[nodiscard]] std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace brimvale::platform
