/*
 * Parses version texts and orders them by the precedence rules of semantic versioning.
 * parse_version yields three numbers and a list of pre-release identifiers, or nothing if the text
 * breaks the form. compare_versions weighs the numbers first and the identifiers after them.
 * is_newer and same_version combine both steps and answer false when either text cannot be parsed,
 * so a false from one does not imply a true from the other.
 */
#include "update/version.h"

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"

#include <algorithm>

namespace brimvale::update {
namespace {

using base::is_ascii_digit;

bool is_identifier_char(char c) { return base::is_ascii_alnum(c) || c == '-'; }

// Gives one part more than there are separators, empty parts included: "1..2" gives "1", "" and
// "2", and an empty text gives one empty part. The callers rely on this to refuse stray dots. The
// parts point into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

std::optional<std::uint64_t> parse_core_number(std::string_view part) {
    if (part.empty() || !std::ranges::all_of(part, is_ascii_digit)) {
        return std::nullopt;
    }
    // A leading zero is refused, so "1.02.3" is no version, while a lone "0" is.
    if (part.size() > 1 && part.front() == '0') {
        return std::nullopt;
    }
    return base::parse_uint64(part);
}

/// The value of an all-digit identifier that fits 64 bits; anything else compares as text.
std::optional<std::uint64_t> numeric_identifier(std::string_view id) {
    if (id.empty() || !std::ranges::all_of(id, is_ascii_digit)) {
        return std::nullopt;
    }
    return base::parse_uint64(id);
}

Ordering order_of(auto a, auto b) {
    if (a < b) {
        return Ordering::Less;
    }
    return a == b ? Ordering::Equal : Ordering::Greater;
}

Ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto na = numeric_identifier(a);
    const auto nb = numeric_identifier(b);
    // Compared as numbers, "2" comes before "10"; as text it would come after it.
    if (na && nb) {
        return order_of(*na, *nb);
    }
    // A numeric identifier ranks below a textual one, so "1.0.0-1" comes before "1.0.0-alpha".
    if (na) {
        return Ordering::Less;
    }
    if (nb) {
        return Ordering::Greater;
    }
    // compare gives a negative, zero or positive number, which order_of turns into an Ordering by
    // setting it against 0.
    return order_of(a.compare(b), 0);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = base::trim_white_space(text);
    // The limit applies before the "v" and the build part are cut off, so both count towards the
    // 64 characters.
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    if (text.front() == 'v') {
        text.remove_prefix(1);
    }
    // The build part goes first because it may hold a dash itself: in "1.2.3+a-b" the dash must
    // not start a pre-release. Versions that differ only in this part compare as equal.
    text = text.substr(0, text.find('+'));
    const auto dash = text.find('-');
    const std::string_view core = text.substr(0, dash);

    const auto numbers = split(core, '.');
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    Version version;
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = parse_core_number(numbers[i]);
        if (!value) {
            return std::nullopt;
        }
        *fields[i] = *value;
    }
    if (dash == std::string_view::npos) {
        return version;
    }
    // Only the first dash separates, so "1.0.0-rc-1.2" gives the identifiers "rc-1" and "2". With
    // nothing after the dash, split gives one empty identifier and the text is refused.
    for (const auto id : split(text.substr(dash + 1), '.')) {
        if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) {
            return std::nullopt;
        }
        version.pre.emplace_back(id);
    }
    return version;
}

Ordering compare_versions(const Version& a, const Version& b) {
    for (const auto order :
         {order_of(a.major, b.major), order_of(a.minor, b.minor), order_of(a.patch, b.patch)}) {
        if (order != Ordering::Equal) {
            return order;
        }
    }
    // A release outranks its pre-releases.
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() && b.pre.empty()) {
            return Ordering::Equal;
        }
        return a.pre.empty() ? Ordering::Greater : Ordering::Less;
    }
    const auto common = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto order = compare_identifiers(a.pre[i], b.pre[i]);
        if (order != Ordering::Equal) {
            return order;
        }
    }
    // With all shared identifiers equal, the longer list ranks higher: "1.0.0-alpha" comes before
    // "1.0.0-alpha.1".
    return order_of(a.pre.size(), b.pre.size());
}

bool is_newer(std::string_view candidate, std::string_view running) {
    const auto c = parse_version(candidate);
    if (!c) {
        return false;
    }
    const auto r = parse_version(running);
    // An equal version is not newer, and an unreadable running version also gives false.
    return r && compare_versions(*c, *r) == Ordering::Greater;
}

bool same_version(std::string_view a, std::string_view b) {
    const auto va = parse_version(a);
    const auto vb = parse_version(b);
    return va && vb && compare_versions(*va, *vb) == Ordering::Equal;
}

}  // namespace brimvale::update
