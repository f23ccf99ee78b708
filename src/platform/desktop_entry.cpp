/*
 * Reads, writes and deletes small desktop entry files that hold a program's name and command. A
 * command goes through two layers of escaping: on writing, the Exec quoting rule comes first and
 * the string escapes second, and reading undoes them in the opposite order. The two directions
 * must stay in step, or a command read back would differ from the one written.
 */
#include "platform/desktop_entry.h"

#include <system_error>

#include "base/ascii.h"
#include "base/atomic_file.h"

namespace brimvale::platform {
namespace {

// A desktop entry's string escapes.
std::string escape_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The Exec quoting rule: inside a double-quoted argument '"', '`', '$' and '\\' are escaped with
// a backslash. '%' has a meaning of its own (field codes) anywhere, so a literal one is doubled.
// The string escapes go on top of that.
bool is_exec_quoted_special(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The command must already carry the quotes its arguments need: a quote mark here only opens or
// closes an argument and none is added. For example "/opt/a$b" 5% becomes "/opt/a\$b" 5%% by the
// quoting rule, and escape_string then doubles the backslash, giving "/opt/a\\$b" 5%% in the file.
std::string escape_exec(std::string_view command) {
    std::string out;
    bool quoted = false;
    for (const char c : command) {
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && is_exec_quoted_special(c)) {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return escape_string(out);
}

// Undoes the string escapes in one pass from left to right, so a doubled backslash is consumed as
// a pair and its second half cannot start another escape. A lone backslash at the end is kept.
std::string unescape_string(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default:
            // Not a string escape: it belongs to the quoting rule, read next.
            out += '\\';
            // Both characters are kept, so a \$ written with a single backslash still reaches
            // unescape_exec as \$ and is read there as a plain dollar sign.
            out += text[i];
        }
    }
    return out;
}

// Undoes escape_exec: the string escapes first, then the quoting rule. The quote marks stay in the
// result, since they are part of the command.
std::string unescape_exec(std::string_view text) {
    const std::string command = unescape_string(text);
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        const bool has_next = i + 1 < command.size();
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '%' && has_next && command[i + 1] == '%') {
            // Skips one of the two percent signs; the other is appended below. A single percent
            // sign, such as that of a field code, is kept as it is.
            ++i;
        } else if (quoted && c == '\\' && has_next && is_exec_quoted_special(command[i + 1])) {
            out += command[++i];
            // The escaped character is already appended. Going on at once also keeps an escaped
            // quote mark from toggling the quoted state.
            continue;
        }
        out += c;
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string desktop_entry_file_name(std::string_view name) {
    std::string out;
    bool pending_dash = false;
    for (char c : name) {
        if (!base::is_ascii_alnum(c)) {
            // A dash is only noted here and written before the next letter or digit, so runs at
            // the start or end of the name leave none: " A--b!" gives "a-b.desktop".
            pending_dash = !out.empty();
            continue;
        }
        if (pending_dash) {
            out += '-';
            pending_dash = false;
        }
        out += base::ascii_lower(c);
    }
    return out + ".desktop";
}

std::optional<std::string> read_desktop_entry_command(const std::filesystem::path& file) {
    auto text = base::read_file(file);
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest = *text;
    bool in_entry = false;
    std::optional<std::string> command;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline; then the whole rest is consumed, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            // Any other group header ends the entry's own group, so an Exec line of a desktop
            // action, for example, is not taken for the program's.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_entry || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim_blanks(line.substr(0, equals));
        const std::string_view value = trim_blanks(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") {
            // Checked on lines after Exec too, which is why the loop does not stop once it has a
            // command.
            return std::nullopt;
        }
        // The first Exec line wins; later ones are ignored.
        if (key == "Exec" && !command) {
            command = unescape_exec(value);
        }
    }
    return command;
}

std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file, std::string_view name,
                                                     std::string_view command) {
    std::error_code ec;
    // Folders that exist already are not an error.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    // A newline in the name is written as \n, so it cannot start a new line in the entry.
    text += escape_string(name);
    text += "\nExec=";
    text += escape_exec(command);
    text += "\nX-GNOME-Autostart-enabled=true\n";
    auto written = base::write_file_atomic(file, text, base::FileAccess::Shared);
    if (!written) {
        return std::unexpected(written.error().message);
    }
    return {};
}

std::expected<void, std::string> remove_desktop_entry(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file makes remove return false but leaves ec clear, so it counts as success.
    std::filesystem::remove(file, ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    return {};
}

}  // namespace brimvale::platform
