#pragma once

#include "combat/pull.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brimvale::combat {

struct CoachData;

/// Feeds one line of an open pull to the tables about all its units. The result is present for
/// spell-family damage lines only: whether the line has the 40 fields of advanced logging.
std::optional<bool> accumulate_pull(PullStats& stats, std::span<const std::string_view> fields, std::int64_t at_ms,
                                    const OwnerOf& owner_of);

/// Feeds one line of an open pull to the player's own statistics. `guid` is the summarizer's
/// knowledge of the player's GUID; `source_is_me` tells that the line's source, after the owner
/// lookup, is the player.
void accumulate_me(MyStats& me, std::span<const std::string_view> fields, std::int64_t at_ms,
                   std::optional<std::string_view> guid, bool source_is_me, const CoachData& coach);

/// Field `index`, or the empty text when the line is shorter.
[[nodiscard]] inline std::string_view field_at(std::span<const std::string_view> fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
}

/// Field `index` read as a decimal float, 0 when missing or unreadable.
[[nodiscard]] double number_at(std::span<const std::string_view> fields, std::size_t index);

}  // namespace brimvale::combat
