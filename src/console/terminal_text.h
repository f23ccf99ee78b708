#pragma once

#include <string>
#include <string_view>

namespace brimvale::console {

/// Whether a text may keep its line feeds on the terminal (release notes, consent text).
enum class LineFeeds { Replace, Keep };

/// A text from the service made safe to print on a terminal: every control character (C0,
/// DEL and the C1 range) becomes U+FFFD, so that it cannot clear the screen, move the cursor or
/// retitle the window. With `LineFeeds::Keep` a line feed stays, and so does a carriage return
/// right before one (it is dropped).
[[nodiscard]] std::string terminal_text(std::string_view text, LineFeeds line_feeds = LineFeeds::Replace);

}  // namespace brimvale::console
