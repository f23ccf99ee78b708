/*
 * Builds the report of one finished pull and turns it into JSON. build_group_report first settles
 * the list of names, then makes one row per name from the pull summary, the analyzer and the
 * optional context, and adds the wipe analysis, which needs the healers found among those rows.
 * fit_group_report then orders the rows and cuts from the end until the written text fits. The
 * size is measured with the real writer, so whatever write_group_report emits also decides what is
 * cut. The value builders at the end repeat the writer's keys and must change together with it.
 */
#include "roster/report.h"

#include "base/number.h"
#include "base/saturating.h"
#include "json/write.h"
#include "roster/analyzer.h"
#include "roster/spec_table.h"

#include <algorithm>

namespace brimvale::roster {

namespace {

constexpr auto k_style = json::FloatStyle::BareExponent;
// Roster members seen this long before a pull's start still count as in its group.
constexpr std::int64_t k_roster_lookback_ms = 60'000;
// Damage taken this long after a pull's end still counts towards it.
constexpr std::int64_t k_damage_tail_ms = 2'000;
// More names than this make a raid whatever the flags say.
constexpr std::size_t k_party_max_names = 5;

using base::count_to_u32;
using base::saturating_add;

// Compares names exactly, unlike same_player_name, and takes the first match. The result points
// into `rows`, so it holds only while that vector lives unchanged; null means that no row has the
// name.
template <typename Row>
const Row* first_named(const std::vector<Row>& rows, std::string_view name) {
    const auto found = std::ranges::find(rows, name, &Row::name);
    return found == rows.end() ? nullptr : &*found;
}

// Joins name and realm with the hyphen at which split_player_name cuts, so the result can be given
// to same_player_name.
std::string context_full_name(const GroupContextEntry& entry) {
    return entry.realm ? entry.name + "-" + *entry.realm : entry.name;
}

// Names of the pull's group: the player, recently seen roster members, then other players
// (hyphenated names) of the damage and healing lists; each once by `same_player_name`.
std::vector<std::string> collect_names(const combat::PullSummary& summary, const GroupAnalyzer& analyzer) {
    std::vector<std::string> names;
    const auto add_unique = [&](std::string_view name) {
        if (name.empty()) return;
        // The first spelling collected wins, so the order of the sources matters. With "Ana"
        // already known, "Ana-North" and "Ana-South" are both dropped; with "Ana-North" known
        // first, "Ana-South" is added and a bare "Ana" is dropped.
        if (std::ranges::any_of(names, [&](const std::string& known) { return same_player_name(known, name); })) return;
        names.emplace_back(name);
    };
    if (analyzer.my_name() && !analyzer.my_name()->empty()) names.push_back(*analyzer.my_name());
    // For a pull that started at 100000, a member last seen at 40000 counts and one at 39999 does
    // not. There is no upper bound, so members first seen after the start count too. They must
    // also still be active, which is reckoned from the newest log line and not from the pull.
    const std::int64_t seen_since = saturating_add(summary.started_at_ms, -k_roster_lookback_ms);
    for (const RosterMember* member : analyzer.active_members()) {
        if (member->last_seen_ms >= seen_since) add_unique(member->name);
    }
    for (const auto* rows : {&summary.dps, &summary.hps}) {
        for (const combat::AmountRow& row : *rows) {
            if (row.name.find('-') != std::string::npos) add_unique(row.name);
        }
    }
    return names;
}

// Skips the player's own entry, whose spec comes from my_spec_id instead. The first other member
// in GUID order with exactly this name ends the search, even when its spec is unknown.
std::optional<std::int64_t> roster_spec_id(const GroupAnalyzer& analyzer, std::string_view name) {
    for (const auto& [guid, member] : analyzer.members()) {
        if (analyzer.my_guid() && guid == *analyzer.my_guid()) continue;
        if (member.name == name) return member.spec_id;
    }
    return std::nullopt;
}

GroupMember build_group_member(std::string_view name, const combat::PullSummary& summary,
                               const GroupAnalyzer& analyzer, const GroupContext* context,
                               const std::vector<DamageTakenTotal>& damage_taken) {
    GroupMember member;
    member.name = name;
    std::optional<std::int64_t> spec_id;
    // collect_names puts the player's name first and drops later matches, so at most one row of a
    // report is marked as the player's.
    if (analyzer.my_name() && *analyzer.my_name() == name) {
        spec_id = analyzer.my_spec_id();
        member.me = true;
    } else {
        spec_id = roster_spec_id(analyzer, name);
    }

    // The spec table comes first; the context is consulted only when the spec id is unknown or not
    // in the table. Class, spec and role therefore come from one source and are never mixed.
    if (const SpecInfo* info = spec_id ? spec_info(*spec_id) : nullptr) {
        member.class_token = info->class_token;
        member.spec = info->spec;
        member.role = info->role;
    } else if (context != nullptr) {
        const auto entry = std::ranges::find_if(context->roster, [&](const GroupContextEntry& e) {
            return same_player_name(context_full_name(e), name);
        });
        if (entry != context->roster.end()) {
            member.class_token = entry->class_token;
            member.spec = entry->spec;
            // "NONE" leaves the role absent, so the key is omitted from the JSON and the member
            // ranks with those who have no healer or tank role.
            if (entry->role != "NONE") member.role = entry->role;
        }
    }

    // A name without a row in one of these lists keeps the field's default of zero. The lookups
    // are by exact name, so the spelling chosen in collect_names decides which rows are found.
    if (const auto* row = first_named(summary.dps, name)) member.dps = base::round_to_tenth(row->per_sec);
    if (const auto* row = first_named(summary.hps, name)) member.hps = base::round_to_tenth(row->per_sec);
    if (const auto* row = first_named(damage_taken, name)) member.damage_taken = base::round_half_away(row->total);
    member.deaths = count_to_u32(static_cast<std::size_t>(
        std::ranges::count(summary.deaths, name, &combat::DeathRow::name)));
    if (const auto* row = first_named(summary.interrupts, name)) member.interrupts = base::saturate_to_u32(row->count);
    return member;
}

// Lower ranks sort first and are therefore dropped last. A death outweighs the role: a dead tank
// gets 1, while a living healer gets 2.
int member_rank(const GroupMember& member) {
    if (member.me) return 0;
    if (member.deaths > 0) return 1;
    if (member.role == "HEALER") return 2;
    if (member.role == "TANK") return 3;
    return 4;
}

// Writes its own leading comma, so another key must already stand in the object. The key is copied
// without escaping and has to be plain text; only the value goes through the string writer.
void write_optional_key(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    json::write_string(out, *value);
}

// The name is written unconditionally and first, which lets each later key start with a comma.
// "me" appears only when true.
void write_member(std::string& out, const GroupMember& member) {
    out += "{\"n\":";
    json::write_string(out, member.name);
    write_optional_key(out, "c", member.class_token);
    write_optional_key(out, "s", member.spec);
    write_optional_key(out, "r", member.role);
    out += ",\"dps\":";
    json::append_float(out, member.dps, k_style);
    out += ",\"hps\":";
    json::append_float(out, member.hps, k_style);
    out += ",\"dt\":";
    json::append_float(out, member.damage_taken, k_style);
    out += ",\"d\":";
    json::append_integer(out, static_cast<std::uint64_t>(member.deaths));
    out += ",\"i\":";
    json::append_integer(out, static_cast<std::uint64_t>(member.interrupts));
    if (member.me) out += ",\"me\":true";
    out += '}';
}

void write_instance(std::string& out, const std::optional<GroupInstance>& instance) {
    if (!instance) {
        out += "null";
        return;
    }
    out += "{\"name\":";
    json::write_string(out, instance->name);
    out += ",\"id\":";
    json::append_integer(out, instance->id);
    out += ",\"difficulty\":";
    json::append_integer(out, instance->difficulty);
    write_optional_key(out, "journal", instance->journal);
    out += '}';
}

}  // namespace

// "Ana-Old Oak's-EU" gives the base "Ana" and the realm "OldOaks"; "Ana-" gives a realm that is
// present but empty. The base is a view into the argument, whose text must outlive the result,
// while the realm is a string of its own.
PlayerName split_player_name(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return {name, std::nullopt};
    std::string_view rest = name.substr(dash + 1);
    rest = rest.substr(0, rest.find('-'));
    std::string realm;
    realm.reserve(rest.size());
    for (const char c : rest) {
        if (c != ' ' && c != '\'') realm += c;
    }
    return {name.substr(0, dash), std::move(realm)};
}

// Realms are compared after the split has removed spaces and apostrophes, so "Ana-Old Oak" equals
// "Ana-OldOak". Letter case still counts.
bool same_player_name(std::string_view a, std::string_view b) {
    const PlayerName left = split_player_name(a);
    const PlayerName right = split_player_name(b);
    if (left.base != right.base) return false;
    return !left.realm || !right.realm || *left.realm == *right.realm;
}

std::optional<GroupReport> build_group_report(const combat::PullSummary& summary, const GroupAnalyzer& analyzer,
                                              const GroupContext* context, const combat::TextSet& avoidable) {
    const std::int64_t duration_ms = base::saturate_to_int64(summary.duration_sec * 1000);
    const std::int64_t start = summary.started_at_ms;
    const std::vector<std::string> names = collect_names(summary, analyzer);
    if (names.size() < 2) return std::nullopt;

    // A start of 1000500 and a duration of 12.5 s give an end of 1000500 + 12500 + 2000 = 1015000.
    // As the analyzer counts whole seconds with both ends included, seconds 1000 to 1015 are
    // summed.
    const std::vector<DamageTakenTotal> damage_taken =
        analyzer.damage_taken_in_window(start, saturating_add(saturating_add(start, duration_ms), k_damage_tail_ms));
    GroupReport report;
    report.members.reserve(names.size());
    std::vector<std::string> healers;
    for (const std::string& name : names) {
        report.members.push_back(build_group_member(name, summary, analyzer, context, damage_taken));
        // Healers are gathered in collected order, whether the role came from the spec table or
        // the context. The list must be complete before the wipe analysis below uses it.
        if (report.members.back().role == "HEALER") healers.push_back(name);
    }
    report.wipe = build_wipe_analysis(summary.deaths, avoidable, healers);

    // A zone with difficulty 0 gives no instance, and the context's journal is then left out as
    // well.
    if (const auto& zone = analyzer.zone(); zone && zone->difficulty_id != 0) {
        report.instance = GroupInstance{zone->name, zone->instance_id, zone->difficulty_id, std::nullopt};
        if (context != nullptr) report.instance->journal = context->instance_journal;
    }
    // The analyzer's kind describes the group at the newest line, so the name count can make a
    // raid by itself: six names do, five need the analyzer to say "raid". A "solo" answer becomes
    // "party" here.
    report.kind = analyzer.group_kind() == "raid" || names.size() > k_party_max_names ? "raid" : "party";
    // Taken before fitting, so 40 names cut to 30 rows still report a size of 40, with 10 trimmed.
    report.size = count_to_u32(names.size());
    report.encounter = summary.encounter;
    report.encounter_id = summary.encounter_id;
    report.started_at_ms = summary.started_at_ms;
    return fit_group_report(std::move(report));
}

// Sorting has to come before the cuts, because they take members from the back and should reach
// the lowest ranked first.
GroupReport fit_group_report(GroupReport report) {
    // Within a rank, whole dps decide, so that 100.4 and 100.9 keep their collected order.
    std::ranges::stable_sort(report.members, [](const GroupMember& a, const GroupMember& b) {
        const int rank_a = member_rank(a);
        const int rank_b = member_rank(b);
        if (rank_a != rank_b) return rank_a < rank_b;
        return base::saturate_to_int64(a.dps) > base::saturate_to_int64(b.dps);
    });
    // The whole text is measured again after each drop, since rows differ in length and the
    // trimmed count is itself part of the text.
    while (group_report_json_len(report) > k_group_report_max_bytes && report.members.size() > 1) {
        report.members.pop_back();
        ++report.trimmed;
    }
    if (report.wipe) {
        // Reached with an oversized text only when at most one member is left. Mechanic deaths
        // dropped here are not added to `trimmed`, which counts members alone.
        std::vector<WipeDeath>& mechanic = report.wipe->mechanic_deaths;
        while (group_report_json_len(report) > k_group_report_max_bytes && !mechanic.empty()) mechanic.pop_back();
    }
    return report;
}

std::string write_group_report(const GroupReport& report) {
    std::string out;
    // A report within the limit is then written without the buffer having to grow.
    out.reserve(k_group_report_max_bytes);
    out += "{\"v\":";
    json::append_integer(out, static_cast<std::uint64_t>(report.version));
    out += ",\"kind\":";
    json::write_string(out, report.kind);
    out += ",\"size\":";
    json::append_integer(out, static_cast<std::uint64_t>(report.size));
    out += ",\"instance\":";
    write_instance(out, report.instance);
    out += ",\"encounter\":";
    json::write_string(out, report.encounter);
    out += ",\"encounterId\":";
    json::append_integer(out, report.encounter_id);
    out += ",\"startedAtMs\":";
    json::append_integer(out, report.started_at_ms);
    out += ",\"members\":[";
    for (std::size_t i = 0; i < report.members.size(); ++i) {
        if (i != 0) out += ',';
        write_member(out, report.members[i]);
    }
    out += "],\"wipe\":";
    write_wipe_analysis(out, report.wipe);
    out += ",\"trimmed\":";
    json::append_integer(out, static_cast<std::uint64_t>(report.trimmed));
    out += '}';
    return out;
}

// Writes the full text just to count it, so escaped characters and number formatting are included,
// at the cost of a complete write per call.
std::size_t group_report_json_len(const GroupReport& report) { return write_group_report(report).size(); }

// Leaves out the same absent keys as write_member, but stores the numbers as values without
// applying the writer's float style.
json::Value group_member_to_value(const GroupMember& member) {
    json::Object object;
    object.emplace("n", member.name);
    if (member.class_token) object.emplace("c", *member.class_token);
    if (member.spec) object.emplace("s", *member.spec);
    if (member.role) object.emplace("r", *member.role);
    object.emplace("dps", member.dps);
    object.emplace("hps", member.hps);
    object.emplace("dt", member.damage_taken);
    object.emplace("d", member.deaths);
    object.emplace("i", member.interrupts);
    if (member.me) object.emplace("me", true);
    return object;
}

// An absent instance becomes null and not a missing key, matching write_instance; only the journal
// is left out when absent.
json::Value group_instance_to_value(const std::optional<GroupInstance>& instance) {
    if (!instance) return nullptr;
    json::Object object;
    object.emplace("name", instance->name);
    object.emplace("id", instance->id);
    object.emplace("difficulty", instance->difficulty);
    if (instance->journal) object.emplace("journal", *instance->journal);
    return object;
}

// Members go into an array, so the order set by fit_group_report survives even though the object's
// keys are sorted.
json::Value group_report_to_value(const GroupReport& report) {
    json::Array members;
    members.reserve(report.members.size());
    for (const GroupMember& member : report.members) members.push_back(group_member_to_value(member));
    json::Object object;
    object.emplace("v", report.version);
    object.emplace("kind", report.kind);
    object.emplace("size", report.size);
    object.emplace("instance", group_instance_to_value(report.instance));
    object.emplace("encounter", report.encounter);
    object.emplace("encounterId", report.encounter_id);
    object.emplace("startedAtMs", report.started_at_ms);
    object.emplace("members", std::move(members));
    object.emplace("wipe", wipe_analysis_to_value(report.wipe));
    object.emplace("trimmed", report.trimmed);
    return object;
}

}  // namespace brimvale::roster
