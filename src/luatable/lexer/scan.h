#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "luatable/error.h"
#include "luatable/lexer/token.h"

namespace brimvale::luatable {

/// One token as the scanner hands it out. `text` (of a `StringLit` or `Name`) views the
/// source text or the scanner's storage of decoded texts; see LuaScanner::fill for how long.
struct ScannedToken {
    LuaTokenKind kind = LuaTokenKind::OpenBrace;
    bool decoded = false;  // `text` lies in the scanner's storage, at `integer` bytes from its start
    std::size_t line = 0;  // of the token's first byte
    std::string_view text;
    std::int64_t integer = 0;
    double number = 0;
};

/// Hands over the next piece of a text read piece by piece: fills the start of `buffer` and
/// gives how many bytes it put there, 0 only at the end of the text.
using TextReader = std::function<std::size_t(std::span<char> buffer)>;

/// The memory a scanner reads with, which one reading can hand on to the next: the window of
/// a text read piece by piece and the one set aside, and the storage of decoded texts.
struct ScanMemory {
    std::string window;
    std::string retired;
    std::string decoded[2];
    std::string scratch;
};

/// Reads Lua data text one token at a time. A leading UTF-8 byte-order mark and comments are
/// skipped; the text need not be UTF-8, since only string contents are decoded (lossily,
/// each ill-formed sequence becoming U+FFFD).
class LuaScanner {
public:
    explicit LuaScanner(std::string_view text, ScanMemory memory = {});
    /// Reads the text from `read` as the tokens need it, holding only a window of it: the
    /// tokens, their lines and the errors are those of the whole text. Not to be moved once
    /// reading has begun.
    explicit LuaScanner(TextReader read, ScanMemory memory = {});

    /// Gives up the scanner's memory, emptied with its room kept; no token may be read after.
    [[nodiscard]] ScanMemory release_memory();
    /// From now on hands out a bracketed plain text or decimal integer key with its "]" and
    /// "=" (on one line) as one `TextKey` or `IntegerKey` token; any other "[" as before.
    void join_keys() { m_join_keys = true; }

    /// Reads tokens into `out` up to its size, the end of the text or the first error, and
    /// gives how many: 0 only at the end of the text and after the first error, which
    /// `error()` then holds (every later call gives 0 too). Read piece by piece, fewer may
    /// come where the text's window moves on. The texts of the tokens stay valid until the
    /// call after the next one.
    [[nodiscard]] std::size_t fill(std::span<ScannedToken> out);
    /// Reads the next token into `out`: false at the end of the text and after the first
    /// error. Its text stays valid until two more tokens have been read.
    [[nodiscard]] bool next(ScannedToken& out) { return fill(std::span(&out, 1)) == 1; }
    [[nodiscard]] const std::optional<LuaParseError>& error() const { return m_error; }

private:
    enum class Content { Keep, Drop };

    // The two steps of the commonest tokens are laid into the loop of `fill`.
    [[gnu::always_inline]] inline bool scan(ScannedToken& out);
    /// The window from the position on, and more of the text after it.
    void refill();
    bool fail(std::string_view message);
    [[nodiscard]] int peek(std::size_t ahead) const;
    void count_lines(std::string_view bytes);
    void skip_blanks();
    bool scan_long_bracket(Content content, ScannedToken& out);
    bool scan_joined_key(ScannedToken& out);
    [[gnu::always_inline]] inline bool find_plain_close(std::size_t open, std::size_t& close, bool& high) const;
    [[nodiscard]] bool closes_level(std::size_t close, std::size_t level) const;
    bool skip_comment();
    bool scan_quoted(ScannedToken& out);
    std::string_view scan_plain_run(char quote, bool& high);
    /// Makes `out` a text token of `bytes`: a view of them when they are well-formed UTF-8,
    /// else their lossy decoding in the storage of decoded texts.
    void set_text(ScannedToken& out, std::string_view bytes);
    /// Makes `out` a text token of the decoded text from `offset` of that storage.
    void set_decoded(ScannedToken& out, std::size_t offset);
    bool scan_escaped(std::string& buffer, char quote);
    void repair_utf8(std::string& buffer, std::size_t offset);
    [[gnu::always_inline]] inline bool scan_plain_decimal(ScannedToken& out);
    /// Any number that scan_plain_decimal does not read.
    bool scan_other_number(ScannedToken& out);
    bool scan_hex(bool negative, std::size_t p, ScannedToken& out);
    void scan_name(ScannedToken& out);

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    // Decoded texts of the tokens of one fill in `m_memory.decoded`; the storage of the fill
    // before stays aside. `m_memory.scratch` holds the ill-formed rest of a decoded text while
    // it is repaired.
    ScanMemory m_memory;
    unsigned m_fill = 0;
    std::optional<LuaParseError> m_error;
    // Read piece by piece: `m_memory.window` is what `m_text` views, `m_memory.retired` the
    // window before it (which tokens handed out before the last refill may still view); and
    // whether the text goes on past the window.
    TextReader m_read;
    bool m_more = false;
    bool m_join_keys = false;
    bool m_at_start = false;
    std::size_t m_read_size = 0;
    std::size_t m_tokens_since_refill = 0;
};

/// Splits Lua data text into its complete list of tokens; fails with the first `AtLine`
/// error. Callers bound the text to `k_max_text_bytes` (luatable/limits.h) first.
[[nodiscard]] std::expected<LuaTokenList, LuaParseError> lex_lua(std::string_view text);

}  // namespace brimvale::luatable
