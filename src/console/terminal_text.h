#pragma once

#include <string>
#include <string_view>

#include "companion/output.h"

namespace brimvale::console {

/// Whether a text may keep its line feeds on the terminal (release notes, consent text).
enum class LineFeeds { Replace, Keep };

/// A text from the service made safe to print on a terminal: every control character (C0,
/// DEL and the C1 range) becomes U+FFFD, so that it cannot clear the screen, move the cursor or
/// retitle the window. With `LineFeeds::Keep` a line feed stays, and so does a carriage return
/// right before one (it is dropped).
[[nodiscard]] std::string terminal_text(std::string_view text, LineFeeds line_feeds = LineFeeds::Replace);

/// Prints on another output with every text through `terminal_text`, line feeds kept: what the
/// console program shows, the service's words in the engine's and the state sync's lines
/// among it. A text that must stay on its line takes `terminal_text` itself as well.
class TerminalOutput final : public companion::Output {
public:
    explicit TerminalOutput(companion::Output& terminal) : m_terminal(terminal) {}
    void out(std::string_view text) override { m_terminal.out(terminal_text(text, LineFeeds::Keep)); }
    void err(std::string_view text) override { m_terminal.err(terminal_text(text, LineFeeds::Keep)); }

private:
    companion::Output& m_terminal;
};

}  // namespace brimvale::console
