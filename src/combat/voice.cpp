/*
 * Turns a pull summary into short English lines. `build_voice` is the entry point: it takes the
 * cues and the pull line from two helpers, then fills in the top damage rows, the player's rank
 * and the deaths itself. Rows are used in the order the summary holds them and are never sorted
 * here, so that order decides who is named. Amounts, times and percentages go through the
 * formatting functions further down, which keep no state between calls.
 */
#include "combat/voice.h"

#include "base/number.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace brimvale::combat {

namespace {

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += separator;
        joined += text;
    }
    return joined;
}

// The count written after the last " x" of a target ("Boar x2"), 1 when there is none.
std::uint64_t target_count(std::string_view target) {
    // The last " x" is the one that counts, since a name may contain one too. Text after it that
    // does not parse as a number makes the target count as one.
    const std::size_t at = target.rfind(" x");
    if (at == std::string_view::npos) return 1;
    std::string_view digits = target.substr(at + 2);
    // One plus sign is accepted, so "Boar x+3" gives 3; a second sign, as in "x++3", gives 1.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.starts_with('+') || digits.starts_with('-')) return 1;
    return base::parse_uint64(digits).value_or(1);
}

// The order of the blocks is the priority of the cues, because only the first three survive the
// cut at the end. With a death, a missed kick, avoidable damage and activity all present, the
// activity cue is lost.
std::vector<std::string> build_cues(const PullSummary& summary) {
    std::vector<std::string> cues;
    // Only the first death is looked at: when it has no killing blow there is no death cue, even
    // if a later death has one.
    if (!summary.deaths.empty() && summary.deaths.front().killing_blow) {
        const DeathRow& death = summary.deaths.front();
        cues.push_back(fmt::format("first death {} at {} to {}", strip_realm(death.name), format_mmss(death.at_sec),
                                   death.killing_blow->spell));
    }
    if (!summary.missed_interrupts.empty()) {
        std::vector<std::string> spells;
        for (const MissedKickRow& row : summary.missed_interrupts) spells.push_back(row.spell);
        cues.push_back(fmt::format("missed kick on {}", join(spells, ", ")));
    }
    if (!summary.avoidable.empty()) {
        const AvoidableRow& row = summary.avoidable.front();
        cues.push_back(fmt::format("{} took {} avoidable damage in {} hits", strip_realm(row.name),
                                   format_amount(row.total), format_plain(row.hits)));
    }
    if (summary.coach && summary.coach->activity) {
        cues.push_back(fmt::format("you were casting {}% of the time, longest gap {} s",
                                   format_plain(summary.coach->activity->active_pct),
                                   format_plain(summary.coach->activity->largest_gap_sec)));
    }
    if (summary.coach && !summary.coach->damage_taken.empty()) {
        const DamageTakenRow& row = summary.coach->damage_taken.front();
        cues.push_back(fmt::format("most damage taken from {} ({})", row.spell, format_amount(row.total)));
    }
    if (cues.size() > 3) cues.resize(3);
    return cues;
}

std::string build_pull_line(const PullSummary& summary, std::optional<std::uint32_t> pull_number) {
    // An empty kind is worded like a boss pull: no kind in brackets, and the result is printed as
    // it stands.
    const bool boss_like = summary.pull_kind.empty() || summary.pull_kind == "boss";
    std::string label = summary.encounter;
    std::uint64_t enemies = 0;
    for (const std::string& target : summary.targets) enemies += target_count(target);
    // This tests the kind itself and not `boss_like`, so a pull with an empty kind also gets the
    // enemy list. Targets "Boar x2" and "Wolf" add up to 3 and give "3 enemies: Boar x2, Wolf"; a
    // single enemy keeps the encounter name.
    if (summary.pull_kind != "boss" && enemies >= 2) {
        label = fmt::format("{} enemies: {}", enemies, join(summary.targets, ", "));
    }
    if (!boss_like) {
        std::string kind = summary.pull_kind;
        for (char& c : kind) {
            if (c == '_') c = ' ';
        }
        label = fmt::format("{} ({})", label, kind);
    }
    if (pull_number) label += fmt::format(" pull {}", *pull_number);
    std::string_view outcome = summary.result;
    if (!boss_like) {
        outcome = summary.result == "kill" ? "all enemies died" : summary.result == "wipe" ? "you died" : "ended";
    }
    label += fmt::format(": {}", outcome);
    // Compares the summary's result, not `outcome`, which may by now read "you died".
    if (summary.result == "wipe" && summary.boss_hp_pct) label += fmt::format(" at {}%", format_plain(*summary.boss_hp_pct));
    label += fmt::format(" after {}", format_mmss(summary.duration_sec));
    return label;
}

}  // namespace

// Takes the digits and the exponent from the scientific form and places the decimal point by hand.
// For 1234.5 the text is "1.2345e+03": the digits are "12345", the exponent is 3, so four digits
// stand before the point.
std::string format_plain(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buffer[40];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    (void)error;  // 40 bytes always hold a double
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (text.starts_with('-')) {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // `std::from_chars` does not accept a leading plus sign, and without this step the exponent
    // would stay 0.
    if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (digits == "0") return out + "0";
    // 0.05 is "5e-02": exponent -2 puts one zero between the point and the digit.
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 1500 is "1.5e+03": two digits for four places, so two zeros are appended and no point is
    // written.
    if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string format_amount(double amount) {
    if (amount >= 1000) {
        // Rounds to tenths of a thousand before the suffix is chosen: 1234 becomes 12.34, then 12,
        // then 1.2, giving "1.2k". 1960 becomes 20 and then 2, which has no fraction and prints as
        // "2k".
        const double thousands = base::round_half_away(amount / 100) / 10;
        if (thousands != std::trunc(thousands)) return format_plain(thousands) + "k";
        return fmt::format("{}k", base::saturate_to_int64(thousands));
    }
    return fmt::format("{}", base::round_to_int64(amount));
}

std::string format_mmss(double seconds) {
    const std::int64_t total = base::round_to_int64(seconds);
    // Floor division, so that the seconds part stays 00 to 59 for negative times too; no
    // product is formed, since the saturated extremes have none in range.
    std::int64_t minutes = total / 60;
    std::int64_t rest = total % 60;
    // For -5 the division gives 0 minutes and -5 seconds, which becomes -1 and 55, printed as
    // "-1:55".
    if (rest < 0) {
        --minutes;
        rest += 60;
    }
    return fmt::format("{}:{:02}", minutes, rest);
}

// Without a "-", `find` returns `npos` and `substr` keeps the whole name. The result views into
// the argument, so it must not outlive that text.
std::string_view strip_realm(std::string_view name) { return name.substr(0, name.find('-')); }

PullVoice build_voice(const PullSummary& summary, std::optional<std::string_view> player_name,
                      std::optional<std::uint32_t> pull_number) {
    PullVoice voice;
    voice.cues = build_cues(summary);
    voice.pull = build_pull_line(summary, pull_number);
    for (std::size_t i = 0; i < summary.dps.size() && i < 3; ++i) {
        voice.top_dps.push_back(
            fmt::format("{} {}", strip_realm(summary.dps[i].name), format_amount(summary.dps[i].per_sec)));
    }
    // The full name is compared, realm included, since the realm is stripped only for display. The
    // search covers the whole list, so a player in tenth place gets a rank although only three
    // rows are listed. The first match wins, and a name without a row leaves `me` empty.
    if (player_name) {
        for (std::size_t i = 0; i < summary.dps.size(); ++i) {
            if (summary.dps[i].name != *player_name) continue;
            voice.me = VoiceMe{format_amount(summary.dps[i].per_sec), i + 1, summary.dps.size()};
            break;
        }
    }
    for (std::size_t i = 0; i < summary.deaths.size() && i < 3; ++i) {
        const DeathRow& death = summary.deaths[i];
        // A death without a known killing blow is still listed, with "?" in place of the spell.
        voice.deaths.push_back(fmt::format("{} {} {}", strip_realm(death.name), format_mmss(death.at_sec),
                                           death.killing_blow ? std::string_view(death.killing_blow->spell) : "?"));
    }
    return voice;
}

}  // namespace brimvale::combat
