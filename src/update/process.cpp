#include "update/process.h"

#include <fmt/format.h>

namespace brimvale::update {
namespace {

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// One argument as the C runtime and CommandLineToArgvW read it back: backslashes are literal
// except in front of a double quote, where they escape in pairs.
void append_quoted(std::string& out, std::string_view arg) {
    if (!needs_quotes(arg)) {
        out += arg;
        return;
    }
    out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
}

}  // namespace

std::string ExitStatus::describe() const {
    if (kind == Kind::Signal) {
        return fmt::format("killed by signal {}", value);
    }
    if ((value & 0x8000'0000U) != 0) {
        return fmt::format("exit code: {:#x}", value);
    }
    return fmt::format("exit code: {}", value);
}

std::string windows_command_line(std::string_view exe, std::span<const std::string> args) {
    // The program's own name is read up to its closing quote, without escapes; a Windows path
    // holds no double quote.
    // Appended piece by piece: GCC 12 at -O3 warns falsely about `"\"" + std::string`.
    std::string line = "\"";
    line += exe;
    line += '"';
    for (const std::string& arg : args) {
        line.push_back(' ');
        append_quoted(line, arg);
    }
    return line;
}

}  // namespace brimvale::update
