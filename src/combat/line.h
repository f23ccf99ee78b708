#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {

/// One parsed combat-log line: its log time and its fields, field 0 being the event name.
/// A line made by `parse_combat_line`, by the constructor or by copying owns one buffer holding
/// every field's bytes; its fields are views into it, valid as long as the line lives (moves
/// keep them valid). A line filled by `read` or `read_near` reuses its storage from line to line
/// and may view into the text it read instead.
class CombatLine {
public:
    CombatLine() = default;
    /// A line of the given time and fields (at least one; an empty list gives one empty field).
    CombatLine(std::int64_t at_ms, std::span<const std::string_view> fields);
    CombatLine(const CombatLine& other);
    CombatLine& operator=(const CombatLine& other);
    CombatLine(CombatLine&&) noexcept = default;
    CombatLine& operator=(CombatLine&&) noexcept = default;
    ~CombatLine() = default;

    /// Epoch milliseconds of the log time (the written wall-clock time read as UTC).
    [[nodiscard]] std::int64_t at_ms() const { return m_at_ms; }
    /// Every field in order; never empty for a parsed line.
    [[nodiscard]] std::span<const std::string_view> fields() const { return m_fields; }
    [[nodiscard]] std::size_t size() const { return m_fields.size(); }
    /// Field `index`, or the empty text when the line has no such field.
    [[nodiscard]] std::string_view field(std::size_t index) const {
        return index < m_fields.size() ? m_fields[index] : std::string_view{};
    }
    /// Field 0, the event name.
    [[nodiscard]] std::string_view event() const { return field(0); }

    /// Reads `text` into this line as `parse_combat_line` reads it, in the storage this line
    /// already has: once it has held a line as long, with as many fields, nothing is allocated.
    /// The fields may view into `text`: they stay valid while `text` and this line are
    /// unchanged (a copy of the line owns its bytes). False, and no fields, when the line does
    /// not read.
    [[nodiscard]] bool read(std::string_view text);
    /// As `read`, with the year of a year-less date chosen as by `parse_combat_line_near`.
    [[nodiscard]] bool read_near(std::string_view text, std::int64_t now_ms);

private:
    friend std::optional<CombatLine> parse_combat_line(std::string_view text);
    friend std::optional<CombatLine> parse_combat_line_near(std::string_view text, std::int64_t now_ms);
    template <typename ReadTime>
    bool read_with(std::string_view text, const ReadTime& read_time);
    void assign(std::int64_t at_ms, std::span<const std::string_view> fields);
    // Moves the bytes of fields that view into read text into this line's own buffer.
    void take_ownership();
    // Room for `size` bytes of fields in m_text; the fields must not view into it yet.
    char* scratch(std::size_t size);

    std::int64_t m_at_ms = 0;
    std::unique_ptr<char[]> m_text;
    std::size_t m_capacity = 0;
    std::vector<std::string_view> m_fields;
};

/// Reads one log line (without its line feed; carriage returns at its end are allowed): the
/// time up to the first two consecutive spaces (else the first TAB), then the fields. No value
/// when there is no separator or the time does not read.
[[nodiscard]] std::optional<CombatLine> parse_combat_line(std::string_view text);

/// As `parse_combat_line`, for lines read as the game writes them: a date without a year (written
/// by clients before the year was added) gets the year that puts the line nearest to `now_ms`,
/// the reader's wall-clock time; so does `parse_log_timestamp_near`.
[[nodiscard]] std::optional<CombatLine> parse_combat_line_near(std::string_view text, std::int64_t now_ms);

/// Cuts the text after the time into fields at commas outside quotes and brackets. Quotes are
/// dropped, nothing is trimmed or unescaped; the result has at least one element.
[[nodiscard]] std::vector<std::string> split_fields(std::string_view text);

/// Reads a log time such as "4/19 20:05:09.544" or "4/19/2024 20:05:09.544-4" as epoch
/// milliseconds, the written time taken as UTC and moved by the written offset in hours. A
/// two-part date has the year 2000. No value on any malformed piece, a value out of range, or
/// a result outside the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_log_timestamp(std::string_view text);

/// As `parse_log_timestamp`, but a two-part date gets whichever of the year of `now_ms` and the
/// years before and after it puts the time nearest to `now_ms`, so that times read around New
/// Year are not dated a year off. A date that writes its year keeps it.
[[nodiscard]] std::optional<std::int64_t> parse_log_timestamp_near(std::string_view text, std::int64_t now_ms);

/// The proleptic Gregorian year of the UTC date containing the epoch-millisecond time `ms`.
[[nodiscard]] std::int64_t utc_year_of_ms(std::int64_t ms);

/// Days since 1970-01-01 of a proleptic Gregorian date; the day counts on linearly past the
/// month's end. No value when the result or a step leaves the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> checked_days_from_civil(std::int64_t year, std::int64_t month,
                                                                  std::int64_t day);

/// checked_days_from_civil for dates whose day count fits; saturates at the int64 limits
/// otherwise.
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

/// Reads a hexadecimal unit flag word ("0x511") as its 32 bits taken as a signed integer;
/// 0 when it does not read.
[[nodiscard]] std::int32_t parse_unit_flags(std::string_view text);

/// How far a line's log time may lie behind the line before it before the log's clock counts as
/// stepped back (a daylight-saving change in a year-less log, session files joined, a game
/// restarted with a wrong clock). Windows measured in log time then start afresh, as at the
/// start of a new log.
inline constexpr std::int64_t k_clock_step_back_ms = 5'000;

/// True when `at_ms` lies more than `k_clock_step_back_ms` before `previous_ms`.
[[nodiscard]] inline bool clock_stepped_back(std::int64_t previous_ms, std::int64_t at_ms) {
    std::int64_t behind = 0;
    if (__builtin_sub_overflow(previous_ms, at_ms, &behind)) return previous_ms > at_ms;
    return behind > k_clock_step_back_ms;
}

/// True for a text of at least 7 bytes beginning "Player-".
[[nodiscard]] inline bool is_player_guid(std::string_view guid) {
    return guid.size() >= 7 && guid.starts_with("Player-");
}

}  // namespace brimvale::combat
