/*
 * Pulls possible game folders out of two launcher files. The config is parsed as JSON and searched
 * by member name, while "product.db" is treated as raw bytes and searched for readable text. The
 * results are unchecked texts; install detection tests them against the disk.
 */
#include "setup/launcher.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/parse.h"
#include "platform/winpath.h"

namespace brimvale::setup {
namespace {

bool key_names_a_path(std::string_view key) { return base::ascii_lower(key).find("path") != std::string::npos; }

// Arrays pass their own key down, so strings inside them are judged by it. The walk starts with an
// empty key, so a bare top-level string gives nothing.
void walk(const json::Value& value, std::string_view key, std::vector<std::string>& out) {
    if (value.is_string()) {
        if (key_names_a_path(key)) {
            out.emplace_back(value.as_string());
            out.push_back(platform::join_windows_path(value.as_string(), "World of Warcraft"));
        }
    } else if (value.is_array()) {
        for (const json::Value& element : value.as_array()) {
            walk(element, key, out);
        }
    } else if (value.is_object()) {
        for (const auto& [name, member] : value.as_object()) {
            walk(member, name, out);
        }
    }
}

std::optional<std::string> path_in_run(std::string_view run) {
    std::size_t at = run.find(":/");
    if (at == std::string_view::npos) {
        at = run.find(":\\");
    }
    if (at == std::string_view::npos || run.find("World of Warcraft") == std::string_view::npos) {
        return std::nullopt;
    }
    // Steps back one character to take in the drive letter: in "xxD:/World of Warcraft" the colon
    // is at 3, so the text starts at 2. A colon at 0 has nothing before it, and subtracting would
    // wrap around.
    return std::string(run.substr(at == 0 ? 0 : at - 1));
}

}  // namespace

std::vector<std::string> battle_net_config_paths(std::string_view bytes) {
    std::vector<std::string> paths;
    auto parsed = json::parse(base::decode_utf8_lossy(bytes));
    if (parsed) {
        walk(*parsed, "", paths);
    }
    return paths;
}

std::vector<std::string> product_db_paths(std::string_view bytes) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Runs one step past the last byte, which counts as unprintable, so a run that reaches the end
    // is closed too.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        const bool printable = i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x7E;
        if (printable) {
            continue;
        }
        if (auto path = path_in_run(bytes.substr(start, i - start))) {
            paths.push_back(std::move(*path));
        }
        start = i + 1;
    }
    return paths;
}

}  // namespace brimvale::setup
