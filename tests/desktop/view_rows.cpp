/*
 * Turns drawn UI items into plain text lines that a test can compare, choosing a format by the
 * item's kind and naming palette colours in words. Order is kept, and a kind without a format
 * gives no line, so line positions count readable items only.
 */
#include "view_rows.h"

#include <fmt/format.h>

namespace brimvale::desktop::testing {
namespace {

std::string color_name(Rgb color) {
    if (color == palette::green) return "green";
    if (color == palette::orange) return "orange";
    if (color == palette::red) return "red";
    if (color == palette::muted) return "muted";
    // The border colour reads as "dim", the word the expected rows use for separators.
    if (color == palette::border) return "dim";
    // A colour outside the five named ones still shows up in the row, as its numbers: 1, 2 and 3
    // give "1,2,3".
    return fmt::format("{},{},{}", color.r, color.g, color.b);
}

std::string size_name(TextSize size) {
    switch (size) {
        case TextSize::Body: return "";
        case TextSize::Small: return "small";
        case TextSize::Heading: return "heading";
        case TextSize::Large: return "large";
        case TextSize::Code: return "code";
    }
    return "?";
}

std::string styled(const Drawn& item) {
    std::string line;
    const auto part = [&](const std::string& word) {
        // Body text has an empty size name; skipping it keeps a stray space off the front of the
        // row.
        if (word.empty()) return;
        line += word;
        line += ' ';
    };
    part(size_name(item.size));
    // Monospace adds "mono" between size and colour, so code text in green reads "code mono green
    // ...".
    if (item.monospace) part("mono");
    if (item.color) part(color_name(*item.color));
    if (item.strong) part("strong");
    return line + item.text;
}

std::string control(const Drawn& item) {
    std::string line;
    if (item.kind == "checkbox") {
        // A checkbox without a recorded state reads as unchecked.
        line = fmt::format("[{}] {}", item.checked.value_or(false) ? "x" : " ", item.text);
    } else {
        line = fmt::format("{} {}", item.kind, item.text);
    }
    return item.enabled ? line : line + " (disabled)";
}

}  // namespace

std::vector<std::string> rows(const std::vector<Drawn>& drawn) {
    std::vector<std::string> lines;
    for (const Drawn& item : drawn) {
        if (item.kind == "text" || item.kind == "dot") {
            lines.push_back(styled(item));
        } else if (item.kind == "checkbox" || item.kind == "button" || item.kind == "primary") {
            lines.push_back(control(item));
        } else if (item.kind == "field" || item.kind == "section") {
            lines.push_back(fmt::format("{} {}", item.kind, item.text));
        } else if (item.kind == "spinner") {
            lines.push_back("spinner");
        }
    }
    return lines;
}

}  // namespace brimvale::desktop::testing
