/*
 * Turns a pull summary into an upload report and writes that report as compact JSON text or as a
 * JSON value. Each record type has one visit function that hands its keys to a sink, so the text
 * writer and the value builder share a single description of the fields. Building a report copies
 * shortened lists from the summary, adds the voice block and then trims rows until the text fits
 * the size limit. The trimming measures the whole text once and afterwards subtracts the length of
 * what it removes, which holds only while rows are measured and written the same way.
 */
#include "combat/report.h"

#include "base/sha256.h"
#include "json/write.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

namespace brimvale::combat {

namespace {

constexpr json::FloatStyle k_float_style = json::FloatStyle::BareExponent;

// Each record lists its keys once, in writing order, to a sink: `field` always writes,
// `nullable` writes null when absent, `omittable` leaves the key out when absent.
template <typename Sink>
void visit(const AmountRow& row, Sink& sink) {
    sink.field("name", row.name);
    sink.field("total", row.total);
    sink.field("perSec", row.per_sec);
}

template <typename Sink>
void visit(const KillingBlow& blow, Sink& sink) {
    sink.field("spell", blow.spell);
    sink.field("spellId", blow.spell_id);
    sink.field("source", blow.source);
    sink.field("amount", blow.amount);
    sink.field("overkill", blow.overkill);
}

template <typename Sink>
void visit(const DeathRow& row, Sink& sink) {
    sink.field("name", row.name);
    sink.field("atSec", row.at_sec);
    sink.nullable("killingBlow", row.killing_blow);
}

template <typename Sink>
void visit(const AvoidableRow& row, Sink& sink) {
    sink.field("name", row.name);
    sink.field("total", row.total);
    sink.field("hits", row.hits);
}

template <typename Sink>
void visit(const InterruptRow& row, Sink& sink) {
    sink.field("name", row.name);
    sink.field("count", row.count);
}

template <typename Sink>
void visit(const MissedKickRow& row, Sink& sink) {
    sink.field("spell", row.spell);
    sink.field("atSec", row.at_sec);
}

template <typename Sink>
void visit(const DamageTakenRow& row, Sink& sink) {
    sink.field("spell", row.spell);
    sink.field("total", row.total);
    sink.field("hits", row.hits);
}

template <typename Sink>
void visit(const TimedSpell& spell, Sink& sink) {
    sink.field("spell", spell.spell);
    sink.omittable("kind", spell.kind);
    sink.field("atSec", spell.at_sec);
}

template <typename Sink>
void visit(const ActivityStats& stats, Sink& sink) {
    sink.field("activePct", stats.active_pct);
    sink.field("casts", stats.casts);
    sink.field("cpm", stats.cpm);
    sink.field("smallGaps", stats.small_gaps);
    sink.field("smallGapsPerMin", stats.small_gaps_per_min);
    sink.field("longGaps", stats.long_gaps);
    sink.field("largestGapSec", stats.largest_gap_sec);
    sink.field("swings", stats.swings);
    sink.field("attackingPct", stats.attacking_pct);
}

template <typename Sink>
void visit(const CoachBlock& block, Sink& sink) {
    sink.field("player", block.player);
    sink.field("playerSeen", block.player_seen);
    sink.field("dps", block.dps);
    sink.field("hps", block.hps);
    sink.omittable("activity", block.activity);
    sink.omittable("opener", block.opener);
    sink.field("damageTaken", block.damage_taken);
    sink.nullable("minHpPct", block.min_hp_pct);
    sink.field("died", block.died);
    sink.field("interrupts", block.interrupts);
    sink.field("interrupted", block.interrupted);
    sink.field("defensives", block.defensives);
    sink.field("consumables", block.consumables);
    sink.field("group", block.group);
}

template <typename Sink>
void visit(const VoiceMe& me, Sink& sink) {
    sink.field("dps", me.dps);
    sink.field("rank", me.rank);
    sink.field("of", me.of);
}

template <typename Sink>
void visit(const PullVoice& voice, Sink& sink) {
    sink.field("pull", voice.pull);
    sink.field("topDps", voice.top_dps);
    sink.omittable("me", voice.me);
    sink.field("deaths", voice.deaths);
    sink.field("cues", voice.cues);
}

// The call order here is the key order of the text form. A field of the report that is not listed
// here reaches neither form and is not counted towards the size limit.
template <typename Sink>
void visit(const PullReport& report, Sink& sink) {
    sink.field("pullId", report.pull_id);
    sink.field("encounter", report.encounter);
    sink.field("encounterId", report.encounter_id);
    sink.field("difficulty", report.difficulty);
    sink.field("groupSize", report.group_size);
    sink.field("startedAtMs", report.started_at_ms);
    sink.field("result", report.result);
    sink.field("durationSec", report.duration_sec);
    sink.nullable("bossHpPct", report.boss_hp_pct);
    sink.field("dps", report.dps);
    sink.field("hps", report.hps);
    sink.field("deaths", report.deaths);
    sink.field("avoidable", report.avoidable);
    sink.field("interrupts", report.interrupts);
    sink.field("missedInterrupts", report.missed_interrupts);
    sink.field("pullNumber", report.pull_number);
    sink.field("pullKind", report.pull_kind);
    sink.field("targets", report.targets);
    sink.omittable("coach", report.coach);
    sink.field("voice", report.voice);
}

// Picks out vectors at compile time, so that both sinks write them as arrays instead of looking
// for a visit function.
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// Writes the compact text form, keys in field order.
class TextSink {
public:
    explicit TextSink(std::string& out) : m_out(out) {}

    template <typename T>
    void field(std::string_view key, const T& value) {
        write_key(key);
        write(value);
    }
    template <typename T>
    void nullable(std::string_view key, const std::optional<T>& value) {
        write_key(key);
        if (value) {
            write(*value);
        } else {
            m_out += "null";
        }
    }
    template <typename T>
    void omittable(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
    }

    template <typename T>
    void write(const T& value) {
        if constexpr (std::is_same_v<T, std::string>) {
            json::write_string(m_out, value);
        } else if constexpr (std::is_same_v<T, bool>) {
            // The test for bool has to come before the one for unsigned types: the type traits
            // count bool as unsigned, so a flag would otherwise be written as a number.
            m_out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
            json::append_float(m_out, value, k_float_style);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            json::append_integer(m_out, value);
        } else if constexpr (std::is_unsigned_v<T>) {
            json::append_integer(m_out, static_cast<std::uint64_t>(value));
        } else if constexpr (IsVector<T>::value) {
            m_out += '[';
            // Elements go through write, not field, so they get no key and leave m_first alone;
            // the commas between them are placed here. An empty list gives [].
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i != 0) m_out += ',';
                write(value[i]);
            }
            m_out += ']';
        } else {
            m_out += '{';
            // A nested record needs its own sink, because m_first belongs to one object. Sharing
            // it would put a comma before the nested object's first key.
            TextSink inner(m_out);
            visit(value, inner);
            m_out += '}';
        }
    }

private:
    void write_key(std::string_view key) {
        if (!m_first) m_out += ',';
        m_first = false;
        json::write_string(m_out, key);
        m_out += ':';
    }

    std::string& m_out;
    bool m_first = true;
};

// Builds the value form.
class ValueSink {
public:
    template <typename T>
    void field(std::string_view key, const T& value) {
        m_object.insert_or_assign(std::string(key), to_value(value));
    }
    template <typename T>
    void nullable(std::string_view key, const std::optional<T>& value) {
        m_object.insert_or_assign(std::string(key), value ? to_value(*value) : json::Value(nullptr));
    }
    template <typename T>
    void omittable(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
    }

    template <typename T>
    static json::Value to_value(const T& value) {
        if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
            return json::Value(value);
        } else if constexpr (IsVector<T>::value) {
            json::Array array;
            array.reserve(value.size());
            for (const auto& item : value) array.push_back(to_value(item));
            return json::Value(std::move(array));
        } else {
            ValueSink inner;
            visit(value, inner);
            return json::Value(std::move(inner.m_object));
        }
    }

private:
    json::Object m_object;
};

// Writes the record into a throwaway string with the same sink as the report itself, so the result
// is exactly the number of bytes the record takes up there, without a neighbouring comma.
template <typename T>
std::size_t text_length(const T& record) {
    std::string out;
    TextSink(out).write(record);
    return out.size();
}

// The first `count` Unicode scalar values of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only leading bytes are counted and
        // the cut falls before one. For "aéb" and a count of 2 the loop stops at byte 3 and
        // returns "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == count) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

template <typename T>
std::vector<T> first_rows(const std::vector<T>& rows, std::size_t count) {
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(count, rows.size()))};
}

// Tracks the report's text length while lists lose rows, from each row's length measured once.
class FittedLength {
public:
    explicit FittedLength(std::size_t length) : m_length(length) {}
    [[nodiscard]] std::size_t length() const { return m_length; }

    // Subtracts exactly the bytes that disappear from the text: the dropped rows and the commas
    // that separated them. The brackets stay, even when nothing is kept.
    template <typename T>
    void cut(std::vector<T>& rows, std::size_t keep) {
        if (rows.size() <= keep) return;
        const auto commas = [](std::size_t n) { return n == 0 ? 0 : n - 1; };
        // Five rows have 4 commas and three have 2, so going from 5 to 3 removes 2 commas plus the
        // last two rows. Zero rows count as 0 commas; n - 1 would wrap around there.
        std::size_t removed = commas(rows.size()) - commas(keep);
        for (std::size_t i = keep; i < rows.size(); ++i) removed += text_length(rows[i]);
        m_length -= removed;
        rows.resize(keep);
    }

private:
    std::size_t m_length;
};

// Cuts the lists a step further per round, with stage running 4, 3, 2, 1, 0, and stops as soon as
// the text fits. The length is not checked after round 0, and the voice block, targets and
// encounter name are not cut here, so a report can stay above the limit.
void fit(PullReport& report) {
    FittedLength fitted(pull_report_json_len(report));
    for (std::size_t stage = 5; stage-- > 0;) {
        if (fitted.length() <= k_pull_report_limit) return;
        // In the last round stage is 0, but dps, hps, deaths and damage_taken still keep one row.
        // Rows go from the end, so the first one survives.
        const std::size_t at_least_one = std::max<std::size_t>(stage, 1);
        fitted.cut(report.dps, at_least_one);
        fitted.cut(report.hps, at_least_one);
        fitted.cut(report.deaths, at_least_one);
        fitted.cut(report.avoidable, stage);
        fitted.cut(report.interrupts, stage);
        fitted.cut(report.missed_interrupts, stage);
        if (report.coach) {
            fitted.cut(report.coach->damage_taken, at_least_one);
            fitted.cut(report.coach->defensives, stage);
            fitted.cut(report.coach->consumables, stage);
            // The group list may be twice as long: 8, 6, 4, 2 and finally 0 entries.
            fitted.cut(report.coach->group, 2 * stage);
        }
    }
}

}  // namespace

// The id depends on these three values alone, so building the report again gives the same id.
// Order and separators belong to the hashed text; changing them changes the ids.
std::string pull_id(const PullSummary& summary) {
    base::Sha256 hash;
    hash.update(fmt::format("{}|{}|{}", summary.encounter_id, summary.started_at_ms, summary.difficulty));
    const auto digest = hash.finish();
    return base::to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

PullReport build_pull_report(const PullSummary& summary, std::optional<std::string_view> fallback_player) {
    PullReport report;
    report.pull_id = pull_id(summary);
    report.encounter = first_characters(summary.encounter, 100);
    report.encounter_id = summary.encounter_id;
    report.difficulty = summary.difficulty;
    report.group_size = summary.group_size;
    report.started_at_ms = summary.started_at_ms;
    report.result = summary.result;
    report.duration_sec = summary.duration_sec;
    report.boss_hp_pct = summary.boss_hp_pct;
    // Five rows is the upper bound even if more would fit; fit starts cutting at four.
    report.dps = first_rows(summary.dps, 5);
    report.hps = first_rows(summary.hps, 5);
    report.deaths = first_rows(summary.deaths, 5);
    report.avoidable = first_rows(summary.avoidable, 5);
    report.interrupts = first_rows(summary.interrupts, 5);
    report.missed_interrupts = first_rows(summary.missed_interrupts, 5);
    report.pull_number = summary.pull_number;
    report.pull_kind = summary.pull_kind;
    report.targets = summary.targets;
    report.coach = summary.coach;
    // The coaching block's player wins over the fallback. The view points into the summary, which
    // outlives its use here.
    const std::optional<std::string_view> player =
        summary.coach ? std::optional<std::string_view>(summary.coach->player) : fallback_player;
    // A pull number of 0 means that none was given, so the voice block is built without one.
    const auto number = summary.pull_number != 0 ? std::optional(summary.pull_number) : std::nullopt;
    // Gets the whole summary and not the shortened lists, and comes before fit so that the voice
    // block is part of the measured length.
    report.voice = build_voice(summary, player, number);
    fit(report);
    return report;
}

std::string pull_report_text(const PullReport& report) {
    std::string out;
    out.reserve(128);
    TextSink(out).write(report);
    return out;
}

// Writes the full text just to measure it, which is why fit calls it once and then works with
// differences.
std::size_t pull_report_json_len(const PullReport& report) { return pull_report_text(report).size(); }

std::expected<json::Value, std::string> pull_report_to_value(const PullReport& report) {
    return ValueSink::to_value(report);
}

}  // namespace brimvale::combat
