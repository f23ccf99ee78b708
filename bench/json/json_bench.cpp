// Writing and reading a generated snapshot-like document of about 250 KB (compact text, nested
// objects, many floats), as a dynamic value and as typed records. Prints the median of several
// runs beside the first call, and sets the dynamic parse beside nlohmann::json::parse (a DOM
// of the same kind) in the same run, the two timed in turns, when that library is installed.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef BRIMVALE_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

#include "common/timing.h"
#include "json/parse.h"
#include "json/record.h"
#include "json/write.h"

namespace json = brimvale::json;

namespace {

// Shaped like the snapshot's quest log and samples: short keys, texts, nested records and
// plenty of floats.
struct Objective {
    std::string text;
    std::optional<std::string> type;
    std::optional<std::int64_t> have;
    std::optional<std::int64_t> need;
    bool finished = false;
    static const json::RecordTable<Objective>& json_record() {
        static const json::RecordTable<Objective> table("Objective", {
            json::field<&Objective::text>("text", json::Missing::Required),
            json::field<&Objective::type>("type", json::Missing::Absent, json::Written::Null),
            json::field<&Objective::have>("have", json::Missing::Absent, json::Written::Null),
            json::field<&Objective::need>("need", json::Missing::Absent, json::Written::Null),
            json::field<&Objective::finished>("finished", json::Missing::Default),
        });
        return table;
    }
};

struct Waypoint {
    std::uint32_t mapId = 0;
    std::optional<std::string> zone;
    double x = 0;
    double y = 0;
    bool turnIn = false;
    static const json::RecordTable<Waypoint>& json_record() {
        static const json::RecordTable<Waypoint> table("Waypoint", {
            json::field<&Waypoint::mapId>("mapId", json::Missing::Required),
            json::field<&Waypoint::zone>("zone", json::Missing::Absent, json::Written::Null),
            json::field<&Waypoint::x>("x", json::Missing::Required),
            json::field<&Waypoint::y>("y", json::Missing::Required),
            json::field<&Waypoint::turnIn>("turnIn", json::Missing::Default),
        });
        return table;
    }
};

struct Quest {
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::int32_t> level;
    bool complete = false;
    std::vector<Objective> objectives;
    std::optional<Waypoint> waypoint;
    std::optional<std::string> excerpt;
    static const json::RecordTable<Quest>& json_record() {
        static const json::RecordTable<Quest> table("Quest", {
            json::field<&Quest::id>("id", json::Missing::Required),
            json::field<&Quest::title>("title", json::Missing::Required),
            json::field<&Quest::level>("level", json::Missing::Absent, json::Written::Null),
            json::field<&Quest::complete>("complete", json::Missing::Default),
            json::field<&Quest::objectives>("objectives", json::Missing::Default),
            json::field<&Quest::waypoint>("waypoint", json::Missing::DefaultAbsent, json::Written::Omitted),
            json::field<&Quest::excerpt>("excerpt", json::Missing::DefaultAbsent, json::Written::Omitted),
        });
        return table;
    }
};

struct Sample {
    std::int64_t t = 0;
    double x = 0;
    double y = 0;
    double rate = 0;
    static const json::RecordTable<Sample>& json_record() {
        static const json::RecordTable<Sample> table("Sample", {
            json::field<&Sample::t>("t", json::Missing::Required),
            json::field<&Sample::x>("x", json::Missing::Required),
            json::field<&Sample::y>("y", json::Missing::Required),
            json::field<&Sample::rate>("rate", json::Missing::Default),
        });
        return table;
    }
};

struct Document {
    std::int64_t capturedAt = 0;
    std::string flavor;
    std::vector<std::uint32_t> completedQuests;
    std::vector<Quest> questLog;
    std::vector<Sample> samples;
    static const json::RecordTable<Document>& json_record() {
        static const json::RecordTable<Document> table("Document", {
            json::field<&Document::capturedAt>("capturedAt", json::Missing::Required),
            json::field<&Document::flavor>("flavor", json::Missing::Required),
            json::field<&Document::completedQuests>("completedQuests", json::Missing::Default),
            json::field<&Document::questLog>("questLog", json::Missing::Default),
            json::field<&Document::samples>("samples", json::Missing::Default),
        });
        return table;
    }
};

Document make_document() {
    Document doc{1700000000, "retail", {}, {}, {}};
    std::uint64_t seed = 42;
    const auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 11;
    };
    // Floats as the addon and the summaries give them: rounded coordinates, and full-precision rates.
    const auto rounded = [&](int decimals) {
        double scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        return static_cast<double>(next() % 1000000) / scale;
    };
    for (int i = 0; i < 3000; ++i) doc.completedQuests.push_back(static_cast<std::uint32_t>(next() % 90000));
    for (int q = 0; q < 140; ++q) {
        Quest quest;
        quest.id = static_cast<std::uint32_t>(next() % 90000);
        quest.title = "The \"Lost\" Shipment of Tol " + std::to_string(q);
        quest.level = static_cast<std::int32_t>(next() % 70);
        quest.complete = q % 3 == 0;
        for (int o = 0; o < 3; ++o) {
            quest.objectives.push_back({"Crates recovered: " + std::to_string(o) + "/8", "item",
                                        static_cast<std::int64_t>(o), 8, o == 2});
        }
        quest.waypoint = Waypoint{static_cast<std::uint32_t>(next() % 3000), "Elwynn Forest", rounded(1), rounded(1),
                                  q % 2 == 0};
        if (q % 2 == 0) quest.excerpt = "Recover the crates that were lost when the caravan was raided near the lake.";
        doc.questLog.push_back(std::move(quest));
    }
    for (int s = 0; s < 2600; ++s) {
        doc.samples.push_back({static_cast<std::int64_t>(1700000000 + next() % 100000), rounded(4), rounded(4),
                               static_cast<double>(next()) / 9007199254740992.0 * 1e5});
    }
    return doc;
}

constexpr int k_rounds = 21;
constexpr int k_calls = 20;

// One call alone first (the cold figure), then rounds of 20 calls, a call's share of each: one
// call is too short to time alone. With two pieces of work the rounds alternate between them.
struct Figures {
    double first = 0;
    double median = 0;
};

template <typename... F>
std::array<Figures, sizeof...(F)> measure(F&&... work) {
    std::array<Figures, sizeof...(F)> figures{};
    std::array<std::vector<double>, sizeof...(F)> rounds{};
    const auto time = [](auto& run, int calls) {
        const double start = brimvale::bench::process_cpu_seconds();
        for (int k = 0; k < calls; ++k) run();
        return (brimvale::bench::process_cpu_seconds() - start) / calls;
    };
    std::size_t i = 0;
    ((figures[i++].first = time(work, 1)), ...);
    for (int round = 0; round < k_rounds; ++round) {
        i = 0;
        ((rounds[i++].push_back(time(work, k_calls))), ...);
    }
    for (i = 0; i < figures.size(); ++i) figures[i].median = brimvale::bench::summarize_times(rounds[i]).median;
    return figures;
}

void report(const char* what, std::size_t bytes, Figures figures) {
    std::printf("%-34s %8.1f MB/s  (median %.3f ms, first call %.3f ms)\n", what,
                static_cast<double>(bytes) / figures.median / 1e6, figures.median * 1e3, figures.first * 1e3);
}

}  // namespace

int main() {
    const Document doc = make_document();
    const std::string text = json::record_to_json(doc);
    const json::Value value = *json::parse(text);
    std::printf("document: %zu bytes\n", text.size());
    if (std::getenv("JSON_BENCH_DUMP")) std::fwrite(text.data(), 1, text.size(), stdout);

    std::size_t sink = 0;
    const auto cpu = brimvale::bench::stay_on_one_cpu();
    std::printf("times are process CPU time; median of %d rounds of %d calls; %s\n", k_rounds, k_calls,
                cpu ? ("on CPU " + std::to_string(*cpu)).c_str() : "not kept on one CPU");
    report("write record (typed)", text.size(), measure([&] { sink += json::record_to_json(doc).size(); })[0]);
    report("write value (compact)", text.size(), measure([&] { sink += json::write_compact(value).size(); })[0]);
    report("read record from text (typed)", text.size(), measure([&] {
               sink += json::record_from_text<Document>(text)->questLog.size();
           })[0]);
    const auto ours = [&] { sink += json::parse(text)->is_object(); };
#ifdef BRIMVALE_BENCH_NLOHMANN
    const auto theirs = [&] { sink += nlohmann::json::parse(text).is_object(); };
    const auto both = measure(ours, theirs);
    report("parse value (dynamic)", text.size(), both[0]);
    report("nlohmann::json::parse (same run)", text.size(), both[1]);
    std::printf("%-34s %8.2f x nlohmann warm, %.2f x on the first call\n", "parse value (dynamic)",
                both[1].median / both[0].median, both[1].first / both[0].first);
#else
    report("parse value (dynamic)", text.size(), measure(ours)[0]);
    std::printf("nlohmann::json not installed: no comparison\n");
#endif
    report("read record from value", text.size(), measure([&] {
               json::Value copy = value;
               sink += json::record_from_value<Document>(std::move(copy))->questLog.size();
           })[0]);
    return sink == 0;
}
