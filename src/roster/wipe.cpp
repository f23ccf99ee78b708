/*
 * Condenses the death rows of one pull into a short summary and renders it as JSON text or as a
 * JSON value. The rows are first put in time order; the first death, the list of deaths by spells
 * and the early healer death are then all taken from that order. The text writers append to the
 * caller's string and the value builders return a tree with the same keys, so a change to one form
 * has to be made in the other too. Nothing is kept between calls.
 */
#include "roster/wipe.h"

#include "base/saturating.h"
#include "json/write.h"

#include <algorithm>

namespace brimvale::roster {

namespace {

// Shared by "at" and "healerDiedAt", so that both times are written alike in the text form.
constexpr auto k_wipe_float_style = json::FloatStyle::BareExponent;

// The braces fill the fields by position, so this line depends on the field order of WipeDeath.
// Spell and source start absent and are set only when there is a killing blow.
WipeDeath wipe_death(const combat::DeathRow& row, const combat::TextSet& avoidable) {
    WipeDeath death{row.name, row.at_sec, std::nullopt, std::nullopt, std::string(death_cause(row.killing_blow, avoidable))};
    if (row.killing_blow) {
        death.spell = row.killing_blow->spell;
        // Only the source is dropped for "nil"; the spell set above stays, so a record can have a
        // spell without a source.
        if (row.killing_blow->source != "nil") death.source = row.killing_blow->source;
    }
    return death;
}

// Deaths by "melee" or "unknown" stay out of the list, yet they still count in the total and can
// be the first death.
bool is_mechanic(const WipeDeath& death) { return death.cause == "avoidable" || death.cause == "ability"; }

}  // namespace

// The order of the tests decides: a swing is recognised before the set is asked, so it stays
// "melee" even if the set holds that text. The returned views cover string literals and never
// dangle.
std::string_view death_cause(const std::optional<combat::KillingBlow>& killing_blow, const combat::TextSet& avoidable) {
    if (!killing_blow) return "unknown";
    if (killing_blow->spell_id == "melee") return "melee";
    if (avoidable.contains(killing_blow->spell_id)) return "avoidable";
    return "ability";
}

std::optional<WipeAnalysis> build_wipe_analysis(std::span<const combat::DeathRow> deaths,
                                                const combat::TextSet& avoidable, std::span<const std::string> healers) {
    if (deaths.empty()) return std::nullopt;
    // Pointers are sorted in place of the rows, which saves copying them and leaves the caller's
    // order alone. They are valid only as long as the caller's rows are.
    std::vector<const combat::DeathRow*> in_time_order;
    in_time_order.reserve(deaths.size());
    for (const combat::DeathRow& row : deaths) in_time_order.push_back(&row);
    // The sort is stable, so deaths with equal keys keep the order they were given in, which also
    // settles which of them is the first death.
    std::ranges::stable_sort(in_time_order, {}, [](const combat::DeathRow* row) {
        return combat::total_order_key(row->at_sec);
    });

    WipeAnalysis analysis;
    analysis.deaths = base::count_to_u32(deaths.size());
    analysis.first_death = wipe_death(*in_time_order.front(), avoidable);
    for (const combat::DeathRow* row : in_time_order) {
        WipeDeath death = wipe_death(*row, avoidable);
        if (is_mechanic(death)) analysis.mechanic_deaths.push_back(std::move(death));
    }
    // This must run before the cut, or late avoidable deaths would be lost. If deaths 2, 4 and 7
    // of seven are avoidable and the others are abilities, the order becomes 2, 4, 7, 1, 3, 5, 6
    // and the cut keeps 2, 4, 7, 1, 3.
    std::ranges::stable_partition(analysis.mechanic_deaths, [](const WipeDeath& d) { return d.cause == "avoidable"; });
    if (analysis.mechanic_deaths.size() > k_max_mechanic_deaths) analysis.mechanic_deaths.resize(k_max_mechanic_deaths);

    if (!healers.empty()) {
        // Five deaths give 3, four give 2, and a single death gives 1, so it is still looked at.
        const std::size_t first_half = (in_time_order.size() + 1) / 2;
        for (std::size_t i = 0; i < first_half; ++i) {
            if (std::ranges::find(healers, in_time_order[i]->name) != healers.end()) {
                // The walk follows time order and stops at the first match, so later healer deaths
                // do not replace this time.
                analysis.healer_died_at = in_time_order[i]->at_sec;
                break;
            }
        }
    }
    return analysis;
}

// Name, time and cause are written in every case, so each optional key can bring its own leading
// comma without leaving a stray one.
void write_wipe_death(std::string& out, const WipeDeath& death) {
    out += "{\"n\":";
    json::write_string(out, death.name);
    out += ",\"at\":";
    json::append_float(out, death.at_sec, k_wipe_float_style);
    if (death.spell) {
        out += ",\"spell\":";
        json::write_string(out, *death.spell);
    }
    if (death.source) {
        out += ",\"src\":";
        json::write_string(out, *death.source);
    }
    out += ",\"cause\":";
    json::write_string(out, death.cause);
    out += '}';
}

void write_wipe_analysis(std::string& out, const std::optional<WipeAnalysis>& analysis) {
    if (!analysis) {
        out += "null";
        return;
    }
    out += "{\"deaths\":";
    json::append_integer(out, static_cast<std::uint64_t>(analysis->deaths));
    out += ",\"firstDeath\":";
    write_wipe_death(out, analysis->first_death);
    out += ",\"mechanicDeaths\":[";
    for (std::size_t i = 0; i < analysis->mechanic_deaths.size(); ++i) {
        if (i != 0) out += ',';
        write_wipe_death(out, analysis->mechanic_deaths[i]);
    }
    out += ']';
    if (analysis->healer_died_at) {
        out += ",\"healerDiedAt\":";
        json::append_float(out, *analysis->healer_died_at, k_wipe_float_style);
    }
    out += '}';
}

json::Value wipe_death_to_value(const WipeDeath& death) {
    json::Object object;
    object.emplace("n", death.name);
    object.emplace("at", death.at_sec);
    if (death.spell) object.emplace("spell", *death.spell);
    if (death.source) object.emplace("src", *death.source);
    object.emplace("cause", death.cause);
    return object;
}

// An empty list of spell deaths still gives an empty array, while a missing healer time gives no
// key at all, as in the text form.
json::Value wipe_analysis_to_value(const std::optional<WipeAnalysis>& analysis) {
    if (!analysis) return nullptr;
    json::Object object;
    object.emplace("deaths", analysis->deaths);
    object.emplace("firstDeath", wipe_death_to_value(analysis->first_death));
    json::Array mechanic;
    mechanic.reserve(analysis->mechanic_deaths.size());
    for (const WipeDeath& death : analysis->mechanic_deaths) mechanic.push_back(wipe_death_to_value(death));
    object.emplace("mechanicDeaths", std::move(mechanic));
    if (analysis->healer_died_at) object.emplace("healerDiedAt", *analysis->healer_died_at);
    return object;
}

}  // namespace brimvale::roster
