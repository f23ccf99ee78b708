// The reader set beside the interpreter of the game's addon language: random tables in the
// game's layout must read as that interpreter loads them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../platform/temp_dir.h"
#include "layout_writer.h"
#include "luatable/parse.h"
#include "test_paths.h"

namespace brimvale::luatable {
namespace {

// The interpreter runs on Linux only.
#ifndef _WIN32

void append_text(std::string& out, std::string_view bytes) {
    // The length comes first, as in `s2:ab`, so brackets, commas or equals signs inside a string
    // cannot be mistaken for structure and need no escaping.
    fmt::format_to(std::back_inserter(out), "s{}:", bytes.size());
    out.append(bytes);
}

// Appends the canonical form of fixtures/canonical.lua of a JSON value.
void append_canonical(std::string& out, const json::Value& value) {
    switch (value.kind()) {
    case json::Value::Kind::Bool: out += value.as_bool() ? "b1" : "b0"; return;
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Float: {
        char digits[64];
        // Integers and floats share one form because numbers in Lua 5.1 are doubles: 5 and 5.0
        // both give `n5`. Seventeen significant digits are enough to tell any two doubles apart.
        std::snprintf(digits, sizeof digits, "%.17g", *value.as_number());
        out += 'n';
        out += digits;
        return;
    }
    case json::Value::Kind::String: append_text(out, value.as_string()); return;
    case json::Value::Kind::Array: {
        out += '[';
        bool first = true;
        for (const json::Value& item : value.as_array()) {
            if (!std::exchange(first, false)) out += ',';
            append_canonical(out, item);
        }
        out += ']';
        return;
    }
    case json::Value::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.as_object()) {
            if (!std::exchange(first, false)) out += ',';
            append_text(out, key);
            out += '=';
            append_canonical(out, member);
        }
        out += '}';
        return;
    }
    case json::Value::Kind::Null: break;
    }
    // Reached only by null, as the other kinds return from the switch.
    out += "null";
}

// Failures come back as text instead of being thrown, so they appear in the comparison of the test
// that called.
std::string run_reference(const std::filesystem::path& file) {
    const std::string command = fmt::format("{} '{}/canonical.lua' '{}'", BRIMVALE_LUA51, BRIMVALE_FIXTURES, file.string());
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[4096];
    // Reads to the end of the output before pclose, so the interpreter is not cut off while still
    // writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : "lua5.1 failed: " + out;
}

TEST(Reference, RandomTablesReadAsTheInterpreterLoadsThem) {
    std::string text;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        // The two flags depend on the remainders by 2 and 3, so any six seeds in a row cover their
        // four combinations.
        testing::GameLayoutWriter writer(seed, seed % 2 == 0, seed % 3 != 0);
        // Seed and index make each name unique, so no global replaces another. The zero padding
        // makes alphabetical order the same as the order of writing.
        for (int g = 0; g < 3; ++g) (void)writer.global(text, fmt::format("Global{:03}_{}", seed, g));
    }
    const TempDir dir;
    const auto file = dir.path() / "random.lua";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the interpreter opens it.
    std::ofstream(file, std::ios::binary) << text;

    const auto globals = parse(text);
    ASSERT_TRUE(globals.has_value()) << globals.error().fmt();
    std::string ours;
    for (const auto& [name, value] : *globals) {
        ours.append(name.view());
        ours += ' ';
        append_canonical(ours, value);
        ours += '\n';
    }
    EXPECT_EQ(ours, run_reference(file));
}

#endif

}  // namespace
}  // namespace brimvale::luatable
