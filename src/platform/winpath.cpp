/*
 * Turns path texts into a drive, a root and a list of names, and compares or rewrites them in that
 * form. The work is purely textual, without a look at the disk. Comparison goes through the
 * parser, while joining keeps the base text as it is and adds at most one separator.
 */
#include "platform/winpath.h"

namespace brimvale::platform {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<char> drive_letter(std::string_view text) {
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        return to_upper(text[0]);
    }
    return std::nullopt;
}

WindowsPath parse_windows_path(std::string_view text) {
    WindowsPath path;
    path.drive = drive_letter(text);
    if (path.drive) {
        text.remove_prefix(2);
    } else if (text.size() >= 2 && is_path_separator(text[0]) && is_path_separator(text[1])) {
        path.unc = true;
    }
    // Tested after the drive is cut off, so "C:\a" is rooted and "C:a" is not.
    path.rooted = !text.empty() && is_path_separator(text.front());
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !is_path_separator(text[end])) {
            ++end;
        }
        std::string_view name = text.substr(0, end);
        if (!name.empty() && name != ".") {
            path.components.emplace_back(name);
        }
        // The last name has no separator behind it; removing end + 1 there would run past the
        // text.
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    return path;
}

std::string WindowsPath::to_string() const {
    const char separator = (drive || unc) ? '\\' : '/';
    std::string out;
    if (drive) {
        out += *drive;
        out += ':';
    }
    // A UNC path is also rooted, so this and the next step together write its two leading
    // separators.
    if (unc) {
        out += separator;
    }
    if (rooted) {
        out += separator;
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += components[i];
    }
    return out;
}

bool same_windows_path(std::string_view a, std::string_view b) {
    return parse_windows_path(a) == parse_windows_path(b);
}

std::string join_windows_path(std::string_view base, std::string_view part) {
    if (base.empty()) {
        return std::string(part);
    }
    std::string out(base);
    if (!is_path_separator(out.back())) {
        // "C:/x" gets '\' for its drive, "a\b/c" gets '/' because it mixes both.
        const bool windows_style =
            drive_letter(base) || (base.find('\\') != std::string_view::npos && base.find('/') == std::string_view::npos);
        out += windows_style ? '\\' : '/';
    }
    out += part;
    return out;
}

}  // namespace brimvale::platform
