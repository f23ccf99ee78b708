#pragma once

#include "roster/analyzer.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::roster::testing {

/// A combat-log line built field by field, for feeding `GroupAnalyzer::on_line`.
class Line {
public:
    /// A line of `size` fields, all "0" but the event name.
    Line(std::string_view event, std::size_t size) : m_fields(size, "0") { m_fields[0] = event; }
    /// The given fields, as they stand.
    Line(std::initializer_list<std::string_view> fields) : m_fields(fields.begin(), fields.end()) {}

    Line& set(std::size_t index, std::string_view value) {
        if (index >= m_fields.size()) m_fields.resize(index + 1, "0");
        m_fields[index] = value;
        return *this;
    }
    Line& source(std::string_view guid, std::string_view name, std::string_view flags) {
        return set(1, guid).set(2, name).set(3, flags);
    }
    Line& dest(std::string_view guid, std::string_view name, std::string_view flags) {
        return set(5, guid).set(6, name).set(7, flags);
    }

    [[nodiscard]] std::vector<std::string_view> views() const { return {m_fields.begin(), m_fields.end()}; }

private:
    std::vector<std::string> m_fields;
};

inline constexpr std::string_view k_own_flags = "0x511";
inline constexpr std::string_view k_party_flags = "0x512";
inline constexpr std::string_view k_raid_flags = "0x514";
inline constexpr std::string_view k_hostile_npc = "0xa48";

/// A log time of a whole second, where the tests' lines begin.
inline constexpr std::int64_t k_t0 = 1'765'000'000'000;
/// The logging player's GUID.
inline constexpr std::string_view k_me = "Player-1403-0A000001";

inline void feed(GroupAnalyzer& analyzer, const Line& line, std::int64_t at_ms) {
    const std::vector<std::string_view> fields = line.views();
    analyzer.on_line(fields, at_ms);
}

/// Feeds an aura that the unit casts on itself, which makes the analyzer see the unit.
inline void seen(GroupAnalyzer& analyzer, std::string_view guid, std::string_view name, std::string_view flags,
                 std::int64_t at_ms) {
    Line line("SPELL_AURA_APPLIED", 12);
    feed(analyzer, line.source(guid, name, flags).dest(guid, name, flags), at_ms);
}

/// A spell-family damage line with the advanced block: the amount sits in field 31.
inline Line spell_damage(std::string_view source_guid, std::string_view source_name, std::string_view source_flags,
                         std::string_view dest_guid, std::string_view dest_name, std::string_view dest_flags,
                         std::string_view amount) {
    Line line("SPELL_DAMAGE", 40);
    line.source(source_guid, source_name, source_flags).dest(dest_guid, dest_name, dest_flags);
    line.set(9, "1234").set(10, "\"Cleave\"").set(11, "0x1").set(12, dest_guid).set(13, "0000000000000000");
    line.set(14, "100").set(15, "1000").set(31, amount);
    return line;
}

}  // namespace brimvale::roster::testing
