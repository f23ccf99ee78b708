/*
 * Generates four JSON texts in memory, each by its own function with its own fixed seed, so a
 * change to one generator leaves the others' texts alone. A generator appends to a single string:
 * syntax as literals, numbers and plain words through the format helper, and text that may need
 * escaping through the JSON writer. Commas are written before an element unless it is the first,
 * but in the indented manifest they follow it. The scale multiplies only the length of a text's
 * main list, which keeps at least one element.
 */
#include "json/shapes.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <iterator>

#include "json/write.h"

namespace brimvale::bench {

namespace {

namespace json = brimvale::json;

// A linear congruential generator: each step is one multiply and add, wrapping modulo 2^64 as
// unsigned arithmetic does. The sequence depends on the seed alone and not on a standard library's
// distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The lowest bits of such a state repeat soonest, so 11 are dropped. The 53 left are as
        // many as a double holds exactly.
        return m_state >> 11;
    }
    // Gives 0 to n - 1; n must not be 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // The divisor is 2^53, so the result is at least 0 and stays below 1.
    double unit() { return static_cast<double>(next()) / 9007199254740992.0; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

private:
    std::uint64_t m_state;
};

constexpr std::array<std::string_view, 12> k_names = {
    "Aldren",  "Brisa-Silverpine", "Corvath",    "Dûnmere",         "Elowyn",  "Fjölnir-Ravenholt",
    "Gareth",  "龙听雨-巨龙之吼",  "Иволга-Страж", "Kaelith-Stormreach", "Lunara", "晨曦之光-金色平原",
};
constexpr std::array<std::string_view, 8> k_classes = {"WARRIOR", "MAGE",  "PRIEST", "ROGUE",
                                                       "DRUID",   "SHAMAN", "HUNTER", "MONK"};
constexpr std::array<std::string_view, 8> k_abilities = {
    "Bloodthirst", "Fireball", "Shadow Word: Pain", "Sinister Strike", "Moonfire", "Lava Burst", "Aimed Shot",
    "Rising Sun Kick"};
constexpr std::array<std::string_view, 5> k_events = {"SPELL_DAMAGE", "SPELL_CAST_SUCCESS", "SPELL_HEAL",
                                                      "SPELL_AURA_APPLIED", "SWING_DAMAGE"};

void append(std::string& out, std::string_view text) { out += text; }
// Callers put no quotes around this text, so write_string has to supply them along with the
// escapes.
void append_text(std::string& out, std::string_view text) { json::write_string(out, text); }
void append_float(std::string& out, double x) { json::append_float(out, x, json::FloatStyle::BareExponent); }
// Braces that belong to the JSON must be doubled in these format strings, while append takes its
// text as it is.
template <typename... A>
void append_format(std::string& out, fmt::format_string<A...> format, A&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<A>(args)...);
}

// Each pull holds 20 players and 160 events. At scale 0.1 there are 5 pulls; at 0.01 the product
// 0.5 is cut to 0 and raised to 1.
std::string make_report_bodies(double scale) {
    Random random(7);
    std::string out;
    const int pulls = std::max(1, static_cast<int>(50 * scale));
    append_format(out, R"({{"encounter":{{"id":2902,"name":"The Hollow Warden","difficulty":16,"zone":"Sundered )"
                       R"(Deep","start":1797400000000,"kill":true}},"pulls":[)");
    for (int p = 0; p < pulls; ++p) {
        if (p > 0) out += ',';
        const double duration = 120 + random.unit() * 300;
        append_format(out, R"({{"index":{},"start":{},"duration":)", p + 1, 1797400000000 + p * 600000);
        append_float(out, duration);
        append(out, R"(,"players":[)");
        for (int u = 0; u < 20; ++u) {
            if (u > 0) out += ',';
            // Kept in a variable because dps below must be this same damage divided by the pull's
            // duration.
            const std::uint64_t damage = random.below(400'000'000);
            append(out, R"({"name":)");
            append_text(out, random.pick(k_names));
            // Players 0 and 1 are tanks, 2 to 5 healers and the other 14 dps. About 30 % get a
            // healing draw, the rest a 0.
            append_format(out, R"(,"class":"{}","spec":{},"role":"{}","damage":{},"healing":{},"dps":)",
                          random.pick(k_classes), 60 + random.below(200), u < 2 ? "tank" : u < 6 ? "healer" : "dps",
                          damage, random.below(1000) < 300 ? random.below(90'000'000) : 0);
            append_float(out, static_cast<double>(damage) / duration);
            append(out, R"(,"activity":)");
            append_float(out, random.unit());
            append_format(out, R"(,"deaths":{},"abilities":[)", random.below(3));
            for (int a = 0; a < 8; ++a) {
                if (a > 0) out += ',';
                append_format(out, R"({{"id":{},"name":"{}","hits":{},"crits":{},"amount":{},"share":)",
                              1000 + random.below(400000), random.pick(k_abilities), random.below(400),
                              random.below(150), random.below(50'000'000));
                append_float(out, random.unit());
                out += '}';
            }
            append(out, "]}");
        }
        append(out, R"(],"timeline":[)");
        for (int e = 0; e < 160; ++e) {
            if (e > 0) out += ',';
            append(out, R"({"t":)");
            // Draws whole milliseconds below the duration: 120.5 s allows 0 to 120499, so t is at
            // most 120.499. Events are not sorted by time.
            append_float(out, static_cast<double>(random.below(duration * 1000)) / 1000);
            append_format(out, R"(,"event":"{}","source":"Player-1403-0A{:06X}","spell":{},"amount":{})",
                          random.pick(k_events), random.below(0xFFFFFF), 1000 + random.below(400000),
                          random.below(2'000'000));
            append(out, random.below(4) == 0 ? R"(,"critical":true})" : R"(,"critical":false})");
        }
        append(out, "]}");
    }
    append(out, "]}");
    return out;
}

// Only the file list follows the scale; the release notes keep their 60 entries.
std::string make_release_manifest(double scale) {
    Random random(11);
    std::string out;
    append(out, "{\n  \"version\": \"2.14.3\",\n  \"channel\": \"stable\",\n  \"published\": \"2026-12-01T10:00:00Z\",\n");
    append(out, "  \"notes\": ");
    std::string notes;
    for (int i = 0; i < 60; ++i) {
        // Quotes, a tab, line feeds and backslashes go in raw here, so that write_string has them
        // to escape.
        notes += fmt::format("- Fixed \"{}\" timers for encounter {} (thanks, {}).\n\tAlso: paths like C:\\Games\\Addons\\.\n",
                             random.pick(k_abilities), random.below(3000), random.pick(k_names));
    }
    append_text(out, notes);
    append(out, ",\n  \"files\": [\n");
    constexpr std::array<std::string_view, 6> folders = {"Brimvale", "Brimvale/Libs", "Brimvale/Locales",
                                                         "Brimvale/Modules/Encounters", "Brimvale/Media/Sounds",
                                                         "bin/linux-x86_64"};
    const int files = std::max(1, static_cast<int>(3600 * scale));
    for (int f = 0; f < files; ++f) {
        std::string digest;
        // One draw has 53 bits, so a second one, shifted up by 11 before the xor, fills the top of
        // the word. Four groups of 16 digits give the length of a SHA-256 digest, though nothing
        // is hashed.
        for (int i = 0; i < 4; ++i) digest += fmt::format("{:016x}", random.next() ^ random.next() << 11);
        const std::string_view folder = random.pick(folders);
        // The number f keeps paths distinct when folder and ability prefix repeat, as in
        // bin/linux-x86_64/Fireba12.lua. No part holds a quote or backslash, so the path needs no
        // escaping below.
        const std::string path = fmt::format("{}/{}{}.{}", folder, random.pick(k_abilities).substr(0, 6), f,
                                             random.below(3) == 0 ? "ogg" : "lua");
        append_format(out,
                      "    {{\n      \"path\": \"{}\",\n      \"size\": {},\n      \"sha256\": \"{}\",\n"
                      "      \"url\": \"https://downloads.example.invalid/releases/2.14.3/{}\",\n"
                      "      \"executable\": {}\n    }}{}\n",
                      path, random.below(2'000'000), digest, path, folder.starts_with("bin") ? "true" : "false",
                      f + 1 < files ? "," : "");
    }
    append(out, "  ],\n  \"minimumVersion\": \"2.0.0\",\n  \"signature\": \"");
    // Single draws fill 53 of 64 bits, so each group of 16 digits starts with two zeros.
    for (int i = 0; i < 16; ++i) append_format(out, "{:016x}", random.next());
    append(out, "\"\n}\n");
    return out;
}

std::string make_api_response(double scale) {
    Random random(13);
    std::string out;
    // This count also serves as pageSize and total, so the three must stay in step.
    const int entries = std::max(1, static_cast<int>(19500 * scale));
    append(out, R"({"page":1,"pageSize":)");
    append_format(out, R"({},"total":{},"data":[)", entries, entries);
    constexpr std::array<std::string_view, 6> realms = {"Silverpine", "Ravenholt", "Stormreach",
                                                        "金色平原",   "Страж",     "Argent Vale"};
    for (int i = 0; i < entries; ++i) {
        if (i > 0) out += ',';
        append_format(out, R"({{"id":{},"name":)", 100000 + random.below(900000));
        append_text(out, random.pick(k_names));
        append(out, R"(,"realm":)");
        append_text(out, random.pick(realms));
        append_format(out, R"(,"region":"eu","level":{},"classId":{},"raceId":{},"online":{},"guild":)",
                      1 + random.below(80), 1 + random.below(13), 1 + random.below(30),
                      random.below(2) == 0 ? "true" : "false");
        // About a third of the entries have no guild, so the field's type varies between null and
        // object.
        if (random.below(3) == 0) {
            append(out, "null");
        } else {
            append_format(out, R"({{"id":{},"name":"Order of the {}"}})", random.below(50000),
                          random.pick(k_abilities));
        }
        append_format(out, R"(,"achievementPoints":{},"lastLogin":{},"itemLevel":)", random.below(40000),
                      1797000000000 + random.below(400000000));
        // Dividing whole tenths by 10 gives at most one decimal: 4000 + 1234 becomes 523.4.
        append_float(out, static_cast<double>(4000 + random.below(2600)) / 10);
        out += '}';
    }
    append(out, "]}");
    return out;
}

std::string make_string_arrays(double scale) {
    Random random(17);
    std::string out;
    const int lines = std::max(1, static_cast<int>(15000 * scale));
    append(out, R"({"encounter":2902,"lines":[)");
    for (int i = 0; i < lines; ++i) {
        if (i > 0) out += ',';
        // A time of day in milliseconds: 45296789 prints as 12:34:56.7890, where the last 0
        // belongs to the format. Each line draws its own time, so the lines are not in order.
        const std::uint64_t ms = random.below(86'400'000);
        const std::string line = fmt::format(
            "12/16/2026 {:02}:{:02}:{:02}.{:03}0  {},Player-1403-0A{:06X},\"{}\",0x511,0x0,Creature-0-3019-2552-"
            "12345-{}-00004F{:04X},\"Hollow Warden\",0x10a48,0x0,{},\"{}\",0x1,{},{},{},-1,0,0,0,nil,nil,nil",
            ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000, random.pick(k_events),
            random.below(0xFFFFFF), random.pick(k_names), 200000 + random.below(9999), random.below(0xFFFF),
            1000 + random.below(400000), random.pick(k_abilities), random.below(2'000'000), random.below(2'000'000),
            random.below(100000));
        // The quotes around names in the line become escapes inside the JSON string.
        append_text(out, line);
    }
    append(out, "]}");
    return out;
}

}  // namespace

std::vector<JsonShape> make_json_shapes(double scale) {
    return {
        {"report bodies", make_report_bodies(scale)},
        {"release manifest", make_release_manifest(scale)},
        {"API responses", make_api_response(scale)},
        {"string arrays", make_string_arrays(scale)},
    };
}

}  // namespace brimvale::bench
