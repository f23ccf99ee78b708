/*
 * Generates random saved-variable text together with the JSON value a correct parser should read
 * from it. Each writing method appends Lua text to the caller's string and returns the matching
 * value, so text and expectation grow side by side through the recursion from global down to
 * scalars. The methods draw from one random engine, which means that adding or reordering a draw
 * changes what follows for a given seed. Line ending and indentation are fixed per writer.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/value.h"

namespace brimvale::luatable::testing {

/// Writes random nested tables as the game lays out saved variables: one entry a line, tabs
/// (or none), LF or CR LF, ["key"] = value entries of several key kinds, positional entries
/// with "-- [n]" comments, nils, and texts with escapes and non-ASCII bytes.
class GameLayoutWriter {
public:
    GameLayoutWriter(std::uint64_t seed, bool crlf, bool tabs) : m_rng(seed), m_eol(crlf ? "\r\n" : "\n"), m_tabs(tabs) {}

    // Appends "name = value" and returns the value's JSON.
    json::Value global(std::string& out, const std::string& name) {
        out += name + " = ";
        json::Value value = any(out, 0);
        out += m_eol;
        return value;
    }

private:
    std::mt19937_64 m_rng;
    std::string m_eol;
    bool m_tabs;

    // Gives 0 to n - 1, so n must be at least 1. The engine's sequence is set by the standard but
    // the distribution's is not, so a seed may give other tables with another standard library.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    void indent(std::string& out, int depth) {
        if (m_tabs) out.append(static_cast<std::size_t>(depth), '\t');
    }

    json::Value any(std::string& out, int depth) {
        // One value in three is a table until depth 5, where scalars alone remain; this bound ends
        // the recursion.
        if (depth < 5 && pick(3) == 0) return pick(2) == 0 ? list(out, depth) : record(out, depth);
        return scalar(out);
    }

    json::Value scalar(std::string& out) {
        switch (pick(4)) {
        case 0: {
            const bool b = pick(2) == 0;
            out += b ? "true" : "false";
            return b;
        }
        case 1: {
            const std::int64_t values[] = {0, 7, -42, 123456789012, INT64_MAX, INT64_MIN};
            const std::int64_t n = pick(3) == 0 ? values[pick(6)] : std::int64_t{pick(100000)} - 500;
            out += fmt::format("{}", n);
            return n;
        }
        case 2: {
            const double f = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(m_rng), pick(140) - 70);
            std::string text = fmt::format("{}", f);
            // Without a point or exponent the text would read back as an integer, and the JSON
            // would no longer match the float returned.
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            out += text;
            return f;
        }
        default: return string(out);
        }
    }

    json::Value string(std::string& out) {
        static const char* const pieces[] = {"abc", "say \"hi\"", "back\\slash", "two\nlines", "[[", "]]", "--",
                                             "-- [1]", "caf\xC3\xA9", "\t", "\r", "\x01", "{", "}", "x = 1", " "};
        std::string text;
        for (int i = pick(4); i > 0; --i) text += pieces[pick(16)];
        out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                // Two spellings of the same character: the escape \n, or a backslash before a real
                // line feed. The latter is a bare LF even when the writer ends its lines with CR
                // LF.
                out += pick(2) == 0 ? "\\n" : "\\\n";
            } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                // Padding to three digits, as in \013 for a carriage return, keeps a digit that
                // follows from being read as part of the escape. The unsigned cast above keeps
                // UTF-8 bytes out of this branch where char is signed.
                out += fmt::format("\\{:03}", static_cast<int>(c));
            } else {
                out += c;
            }
        }
        out += '"';
        return text;
    }

    // Positional values with index comments, some of them nil.
    json::Value list(std::string& out, int depth) {
        out += "{" + m_eol;
        const int count = pick(6);
        std::vector<std::pair<int, json::Value>> present;
        for (int i = 1; i <= count; ++i) {
            indent(out, depth + 1);
            if (pick(6) == 0) {
                out += "nil";
            } else {
                present.emplace_back(i, any(out, depth + 1));
            }
            out += fmt::format(", -- [{}]{}", i, m_eol);
        }
        indent(out, depth);
        out += "}";
        // A list is an array just when its values fill 1 to n. Values at 1 and 2 with a nil third
        // give an array of two; values at 1 and 3 have last index 3 but size 2, so they become an
        // object with keys "1" and "3". An empty or all-nil list is an empty object.
        const bool dense = !present.empty() && present.back().first == static_cast<int>(present.size());
        json::Value value = dense ? json::Value(json::Array{}) : json::Value(json::Object{});
        for (auto& [index, item] : present) {
            if (dense) {
                value.push_back(std::move(item));
            } else {
                value[fmt::format("{}", index)] = std::move(item);
            }
        }
        return value;
    }

    // Keyed entries: texts, negative and large integers, fractional floats and booleans.
    json::Value record(std::string& out, int depth) {
        out += "{" + m_eol;
        json::Value value = json::Object{};
        std::set<std::string> used;
        for (int i = pick(6); i > 0; --i) {
            std::string key_lua;
            std::string key;
            switch (pick(4)) {
            case 0: key = fmt::format("{}", pick(2) == 0 ? -pick(50) - 1 : pick(50) + 1000); key_lua = key; break;
            case 1: key = fmt::format("{}.5", pick(20) - 10); key_lua = key; break;
            case 2: key = pick(2) == 0 ? "true" : "false"; key_lua = key; break;
            default: key = fmt::format("key{}", pick(30)); key_lua = '"' + key + '"'; break;
            }
            // A repeated key is skipped before anything is written. Keys set to nil count as used
            // too; otherwise a later nil could erase in Lua a value that the JSON still holds.
            if (!used.insert(key).second) continue;
            indent(out, depth + 1);
            out += "[" + key_lua + "] = ";
            if (pick(8) == 0) {
                out += "nil";
            } else {
                value[key] = any(out, depth + 1);
            }
            out += "," + m_eol;
        }
        indent(out, depth);
        out += "}";
        return value;
    }
};

}  // namespace brimvale::luatable::testing
