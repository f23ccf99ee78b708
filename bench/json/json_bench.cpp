// Reading JSON texts into a dynamic value (json::parse), set beside RapidJSON's DOM twice (as
// strict as ours: full-precision numbers and UTF-8 validated; and stock, with its default flags)
// and nlohmann::json::parse when they are installed, each compiled in a file of its own (peers.h);
// then writing and reading a snapshot-like document as typed records.
//  - inputs: the snapshot-like document (about 250 KB, compact, many floats) and generated texts
//    in the shapes the programs read and send (see shapes.h), or the files given; each is copied
//    to the start of a page of its own, which every parser reads;
//  - warm: after two untimed rounds (json::parse's heap grows over its first calls, RapidJSON's
//    in one), the parsers take turns in rounds, each round starting one further on, on one CPU,
//    timed in process CPU time; a turn is one untimed call and then a few timed ones, so that
//    a timed call follows one of its own parser. Per parser the median round's figure per call
//    and the fastest and slowest round; per ratio the median, lowest and highest of the rounds'
//    ratios (the two parsers' turns of one round lie next to each other in time). glibc's heap
//    is never trimmed nor large blocks mapped afresh (M_TRIM_THRESHOLD, M_MMAP_THRESHOLD), so
//    that a warm call measures the code rather than the first touches of pages given back and
//    taken again;
//  - first call: each parser's first call in a fresh process of its own, with glibc's defaults;
//  - instructions: each piece of work once more, warm, under callgrind (when valgrind is
//    installed), counted between client requests. Valgrind rounds x87 arithmetic to 53 bits,
//    so there json::parse reads 17- to 19-digit decimals the slower general way: its counts
//    on float-heavy texts are a little above what it runs natively.
//
//   bench_json [--scale F (1)] [--runs N (11)] [--calls N] [--timed-turn-start] [--no-instructions] [FILE...]
//     --calls: timed calls a parser's turn (else about 20 ms' worth); --timed-turn-start: no
//     untimed call opens a parser's turn, as before (to see what that call keeps out)
//   bench_json --generate NAME   prints the input of that name ("API responses")

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BRIMVALE_BENCH_CALLGRIND 1
#endif

#include "common/input.h"
#include "common/timing.h"
#include "json/parse.h"
#include "json/record.h"
#include "json/write.h"
#include "peers.h"
#include "shapes.h"

namespace json = brimvale::json;
namespace bench = brimvale::bench;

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

/// How a work's turn in a round begins.
enum class TurnStart {
    Timed,
    /// With a call left out of the timing, so that a timed call never follows another work's:
    /// json::parse's first call after nlohmann's took 20 % longer than its next ones (its heap
    /// and caches as the other left them), RapidJSON's 2 %.
    UntimedCall,
};

struct Options {
    double scale = 1;
    int runs = 11;
    int calls = 0;  // 0: about 20 ms' worth a round
    TurnStart turn_start = TurnStart::UntimedCall;
    bool instructions = true;
    std::vector<std::string> files;
    // Internal: one first call in a fresh process, or the counting run under callgrind.
    std::string first_parser;
    std::string first_input;
    bool count = false;
    std::string generate;
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            options.scale = std::max(0.001, std::atof(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--calls" && i + 1 < argc) {
            options.calls = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--timed-turn-start") {
            options.turn_start = TurnStart::Timed;
        } else if (arg == "--no-instructions") {
            options.instructions = false;
        } else if (arg == "--first" && i + 2 < argc) {
            options.first_parser = argv[++i];
            options.first_input = argv[++i];
        } else if (arg == "--generate" && i + 1 < argc) {
            options.generate = argv[++i];
        } else if (arg == "--count") {
            options.count = true;
        } else if (!arg.starts_with("--")) {
            options.files.emplace_back(arg);
        } else {
            fmt::print(stderr, "usage: bench_json [--scale F] [--runs N] [--calls N] [--timed-turn-start] "
                               "[--no-instructions] [FILE...]\n");
            std::exit(2);
        }
    }
    return options;
}

struct Input {
    std::string name;
    std::string text;
    bool generated = true;
};

struct Inputs {
    Document doc;
    std::string doc_text;
    std::vector<Input> all;  // the document's text first
};

Inputs make_inputs(const Options& options) {
    Inputs inputs{make_document(), {}, {}};
    inputs.doc_text = json::record_to_json(inputs.doc);
    inputs.all.push_back({"snapshot document", inputs.doc_text, true});
    for (auto& shape : bench::make_json_shapes(options.scale)) inputs.all.push_back({shape.name, std::move(shape.text), true});
    for (const std::string& path : options.files) {
        inputs.all.push_back({std::filesystem::path(path).filename().string(), bench::read_whole(path), false});
    }
    return inputs;
}

// A parser: parses the text into its DOM and frees it; nonzero when the text was read whole.
struct Parser {
    std::string name;
    /// The name in the ratio lines ("x RapidJSON strict warm").
    std::string short_name;
    std::function<std::size_t(std::string_view)> parse;
};

std::vector<Parser> make_parsers() {
    std::vector<Parser> parsers;
    parsers.push_back({"json::parse", "json::parse", [](std::string_view text) -> std::size_t {
                           const auto value = json::parse(text);
                           return value && (value->is_object() || value->is_array());
                       }});
#ifdef BRIMVALE_BENCH_RAPIDJSON
    parsers.push_back({"RapidJSON DOM, strict", "RapidJSON strict", bench::parse_with_rapidjson});
    parsers.push_back({"RapidJSON DOM, stock", "RapidJSON stock", bench::parse_with_rapidjson_stock});
#endif
#ifdef BRIMVALE_BENCH_NLOHMANN
    parsers.push_back({"nlohmann::json::parse", "nlohmann", bench::parse_with_nlohmann});
#endif
    return parsers;
}

// A copy of a text at the start of a page of its own, with a NUL after it: every parser, and
// every run, reads it at the same place within its pages and cache lines.
class PageAlignedText {
public:
    explicit PageAlignedText(std::string_view text)
        : m_data(static_cast<char*>(std::aligned_alloc(k_page, (text.size() + k_page) / k_page * k_page))),
          m_size(text.size()) {
        if (m_data == nullptr) {
            fmt::print(stderr, "no memory for a copy of {} bytes\n", text.size());
            std::exit(1);
        }
        std::memcpy(m_data.get(), text.data(), text.size());
        m_data.get()[text.size()] = '\0';
    }
    [[nodiscard]] std::string_view view() const { return {m_data.get(), m_size}; }

private:
    static constexpr std::size_t k_page = 4096;
    struct Free {
        void operator()(char* data) const { std::free(data); }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_size;
};

// A timed piece of work on the snapshot document; `prepare` runs untimed before `calls` calls.
struct Work {
    std::string name;
    std::function<std::size_t()> run;
    std::function<void(int calls)> prepare;
};

std::vector<Work> make_document_work(const Inputs& inputs, const json::Value& value, std::vector<json::Value>& copies) {
    const Document& doc = inputs.doc;
    const std::string& text = inputs.doc_text;
    return {
        {"write record (typed)", [&doc] { return json::record_to_json(doc).size(); }, {}},
        {"write value (compact)", [&value] { return json::write_compact(value).size(); }, {}},
        {"read record from text (typed)", [&text] { return json::record_from_text<Document>(text)->questLog.size(); }, {}},
        {"copy value (deep copy)", [&value] { return json::Value(value).is_object() ? std::size_t{1} : 0; }, {}},
        {"read record from value (moved in)",
         [&copies] {
             json::Value taken = std::move(copies.back());
             copies.pop_back();
             return json::record_from_value<Document>(std::move(taken))->questLog.size();
         },
         [&copies, &value](int calls) { copies.assign(static_cast<std::size_t>(calls), value); }},
    };
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void keep_heap() {
    // Heap blocks of any size the benchmark allocates stay in the heap, which is never trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// The median, lowest and highest of several figures.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spread_of(std::vector<double> values) {
    std::ranges::sort(values);
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Figures {
    std::vector<double> rounds;  // seconds a call, per round in the order taken
    double faults = 0;           // minor page faults a call over all rounds
};

// The works take turns in rounds of `calls` calls each, every round starting one further on.
std::vector<Figures> measure_in_turns(const std::vector<std::function<std::size_t()>>& works,
                                      const std::vector<std::function<void(int)>>& prepares, int calls, int rounds,
                                      TurnStart turn_start, std::size_t& sink) {
    const std::size_t n = works.size();
    std::vector<Figures> figures(n);
    std::vector<long> faults(n, 0);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % n;
            if (prepares[i]) prepares[i](calls + (turn_start == TurnStart::UntimedCall ? 1 : 0));
            if (turn_start == TurnStart::UntimedCall) sink += works[i]();
            const long faults_before = minor_faults();
            const double start = bench::process_cpu_seconds();
            for (int c = 0; c < calls; ++c) sink += works[i]();
            figures[i].rounds.push_back((bench::process_cpu_seconds() - start) / calls);
            faults[i] += minor_faults() - faults_before;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        figures[i].faults = static_cast<double>(faults[i]) / (static_cast<double>(calls) * rounds);
    }
    return figures;
}

// Calls a round so that a round of the first work takes about 20 ms, from the fastest of a few
// warm calls (one call alone, slowed by a neighbour, gave other counts from run to run).
int calls_per_round(const std::function<std::size_t()>& work, std::size_t& sink) {
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double start = bench::process_cpu_seconds();
        sink += work();
        fastest = std::min(fastest, bench::process_cpu_seconds() - start);
    }
    return std::clamp(static_cast<int>(0.02 / std::max(fastest, 1e-6)), 1, 20);
}

std::string label(std::string_view input, std::string_view work) { return fmt::format("{} / {}", input, work); }

// --count: under callgrind, each piece of work once warm and once counted, the count dumped
// under its label.
int count_instructions(const Inputs& inputs) {
#ifdef BRIMVALE_BENCH_CALLGRIND
    std::size_t sink = 0;
    const auto count = [&](const std::string& what, const std::function<std::size_t()>& work) {
        sink += work();
        CALLGRIND_ZERO_STATS;
        sink += work();
        CALLGRIND_DUMP_STATS_AT(what.c_str());
    };
    for (const Input& input : inputs.all) {
        const PageAlignedText text(input.text);
        for (const Parser& parser : make_parsers()) count(label(input.name, parser.name), [&] { return parser.parse(text.view()); });
    }
    const json::Value value = *json::parse(inputs.doc_text);
    std::vector<json::Value> copies;
    for (Work& work : make_document_work(inputs, value, copies)) {
        const auto once = [&] {
            if (work.prepare) work.prepare(1);
            return work.run();
        };
        sink += once();
        if (work.prepare) work.prepare(1);
        CALLGRIND_ZERO_STATS;
        sink += work.run();
        const std::string what = label("document", work.name);
        CALLGRIND_DUMP_STATS_AT(what.c_str());
    }
    return sink == 0;
#else
    (void)inputs;
    return 1;
#endif
}

// Runs this program under callgrind with --count; the instructions of each label.
std::map<std::string, double> run_counts(const Options& options) {
    std::map<std::string, double> counts;
#ifdef BRIMVALE_BENCH_CALLGRIND
    if (std::system("command -v valgrind >/dev/null 2>&1") != 0) return counts;
    char dir_template[] = "/dev/shm/bench_json.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return counts;
    std::string command = fmt::format("valgrind --tool=callgrind --callgrind-out-file={}/out '/proc/{}/exe' --count --scale {}",
                                      dir, getpid(), options.scale);
    for (const std::string& file : options.files) command += fmt::format(" '{}'", file);
    command += " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path());
            std::string line;
            std::string what;
            double total = -1;
            while (std::getline(in, line)) {
                if (line.starts_with("desc: Trigger: Client Request: ")) what = line.substr(31);
                // The events since the zero; the totals line of a dump taken inside a call counts
                // more (1 to 2 % here), as a small program's count of the same call shows.
                if (line.starts_with("summary: ")) total = std::atof(line.c_str() + line.find(' '));
            }
            if (!what.empty() && total >= 0) counts[what] = total;
        }
    }
    std::filesystem::remove_all(dir);
#else
    (void)options;
#endif
    return counts;
}

// --first: the named parser's first call on the named input, in this fresh process.
int first_call(const Options& options, const Inputs& inputs) {
    for (const Input& input : inputs.all) {
        if (input.name != options.first_input) continue;
        for (const Parser& parser : make_parsers()) {
            if (parser.name != options.first_parser) continue;
            const PageAlignedText text(input.text);
            const long faults_before = minor_faults();
            const double start = bench::process_cpu_seconds();
            const std::size_t ok = parser.parse(text.view());
            const double seconds = bench::process_cpu_seconds() - start;
            std::printf("%.9f %ld\n", seconds, minor_faults() - faults_before);
            return ok == 0;
        }
    }
    return 1;
}

struct FirstCall {
    double seconds = 0;
    long faults = 0;
};

std::optional<FirstCall> run_first_call(const Options& options, const std::string& parser, const std::string& input) {
    std::string command = fmt::format("'/proc/{}/exe' --first '{}' '{}' --scale {}", getpid(), parser, input, options.scale);
    for (const std::string& file : options.files) command += fmt::format(" '{}'", file);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    FirstCall first;
    const bool read = std::fscanf(pipe, "%lf %ld", &first.seconds, &first.faults) == 2;
    if (pclose(pipe) != 0 || !read) return std::nullopt;
    return first;
}

std::string instructions_text(const std::map<std::string, double>& counts, const std::string& what, std::size_t bytes) {
    const auto it = counts.find(what);
    if (it == counts.end()) return "";
    return fmt::format("  {:7.1f} M instr ({:.1f}/B)", it->second / 1e6, it->second / static_cast<double>(bytes));
}

constexpr int k_warm_rounds = 2;

std::string rounds_text(const Spread& spread) {
    return fmt::format("rounds {:.3f}-{:.3f}", spread.low * 1e3, spread.high * 1e3);
}

// Each round's time of `theirs` over that of `ours`: the two turns of a round lie next to each
// other in time, so that a change of speed of the machine falls on both.
Spread ratio_of_rounds(const Figures& theirs, const Figures& ours) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < ours.rounds.size(); ++r) ratios.push_back(theirs.rounds[r] / ours.rounds[r]);
    return spread_of(std::move(ratios));
}

void compare_parsers(const Options& options, const Inputs& inputs, const std::map<std::string, double>& counts,
                     std::size_t& sink) {
    const std::vector<Parser> parsers = make_parsers();
    for (const Input& input : inputs.all) {
        const PageAlignedText text(input.text);
        const double bytes = static_cast<double>(input.text.size());
        std::vector<std::function<std::size_t()>> works;
        for (const Parser& parser : parsers) {
            if (parser.parse(text.view()) == 0) {
                fmt::print(stderr, "{} cannot read {}\n", parser.name, input.name);
                std::exit(1);
            }
            works.emplace_back([&parser, &text] { return parser.parse(text.view()); });
        }
        const std::vector<std::function<void(int)>> no_prepare(works.size());
        // Untimed: every parser's heap and caches are as warm as in the rounds that count.
        (void)measure_in_turns(works, no_prepare, 1, k_warm_rounds, TurnStart::Timed, sink);
        const int calls = options.calls > 0 ? options.calls : calls_per_round(works[0], sink);
        const auto figures = measure_in_turns(works, no_prepare, calls, options.runs, options.turn_start, sink);
        fmt::print("\n{} ({}), {:.2f} MB; {} calls a round, ms a call\n", input.name,
                   input.generated ? "generated" : "given", bytes / 1e6, calls);
        std::vector<std::optional<FirstCall>> firsts;
        for (const Parser& parser : parsers) firsts.push_back(run_first_call(options, parser.name, input.name));
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            const Spread spread = spread_of(figures[i].rounds);
            const std::string first = firsts[i] ? fmt::format("first call {:7.3f} ms ({} faults)", firsts[i]->seconds * 1e3,
                                                              firsts[i]->faults)
                                                : std::string("first call failed");
            fmt::print("  {:<22} {:8.1f} MB/s  median {:7.3f}, {} ({:.1f} faults)  {}{}\n", parsers[i].name,
                       bytes / spread.median / 1e6, spread.median * 1e3, rounds_text(spread), figures[i].faults, first,
                       instructions_text(counts, label(input.name, parsers[i].name), input.text.size()));
        }
        for (std::size_t i = 1; i < parsers.size(); ++i) {
            const Spread ratio = ratio_of_rounds(figures[i], figures[0]);
            std::string line = fmt::format("  json::parse: {:.2f} x {} warm (rounds {:.2f}-{:.2f})", ratio.median,
                                           parsers[i].short_name, ratio.low, ratio.high);
            if (firsts[0] && firsts[i]) line += fmt::format(", {:.2f} x on the first call", firsts[i]->seconds / firsts[0]->seconds);
            const auto ours = counts.find(label(input.name, parsers[0].name));
            const auto theirs = counts.find(label(input.name, parsers[i].name));
            if (ours != counts.end() && theirs != counts.end()) {
                line += fmt::format(", {:.2f} x fewer instructions", theirs->second / ours->second);
            }
            fmt::print("{}\n", line);
        }
    }
}

void document_figures(const Options& options, const Inputs& inputs, const std::map<std::string, double>& counts,
                      std::size_t& sink) {
    const json::Value value = *json::parse(inputs.doc_text);
    std::vector<json::Value> copies;
    const std::vector<Work> work = make_document_work(inputs, value, copies);
    fmt::print("\nsnapshot document as typed records and values, {:.2f} MB\n", static_cast<double>(inputs.doc_text.size()) / 1e6);
    for (const Work& item : work) {
        // Each alone, in rounds, since they share no comparison.
        if (item.prepare) item.prepare(3);
        const int calls = calls_per_round(item.run, sink);
        const auto figures = measure_in_turns({item.run}, {item.prepare}, calls, options.runs, TurnStart::Timed, sink);
        const Spread spread = spread_of(figures[0].rounds);
        fmt::print("  {:<34} {:8.1f} MB/s  median {:7.3f} ms, {} ({:.1f} faults){}\n", item.name,
                   static_cast<double>(inputs.doc_text.size()) / spread.median / 1e6, spread.median * 1e3,
                   rounds_text(spread), figures[0].faults,
                   instructions_text(counts, label("document", item.name), inputs.doc_text.size()));
    }
    fmt::print("  (read record from value: the value's deep copy is made before the timing; \"copy value\" times it)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    if (!options.first_parser.empty()) return first_call(options, make_inputs(options));
    if (!options.generate.empty()) {
        for (const Input& input : make_inputs(options).all) {
            if (input.name == options.generate) std::fwrite(input.text.data(), 1, input.text.size(), stdout);
        }
        return 0;
    }
    keep_heap();
    if (options.count) return count_instructions(make_inputs(options));

    const Inputs inputs = make_inputs(options);
    const auto cpu = bench::stay_on_one_cpu();
    fmt::print("times are process CPU time a call, {}; after {} untimed rounds, the median, fastest and slowest of {} "
               "rounds in turns, a parser's turn {}; ratios: the median, lowest and highest of the rounds' ratios; each "
               "input at the start of a page; glibc heap kept (M_TRIM_THRESHOLD 1 GiB, M_MMAP_THRESHOLD 32 MiB); first "
               "calls in fresh processes with glibc's defaults\n",
               cpu ? fmt::format("on CPU {}", *cpu) : std::string("not kept on one CPU"), k_warm_rounds, options.runs,
               options.turn_start == TurnStart::UntimedCall ? "opening with an untimed call" : "all timed");
    const auto counts = options.instructions ? run_counts(options) : std::map<std::string, double>{};
    fmt::print("{}\n", counts.empty() ? "instructions: not counted (needs valgrind)"
                                      : "instructions: callgrind, one warm call each (json::parse's long decimals "
                                        "take its general path there)");
#ifdef BRIMVALE_BENCH_RAPIDJSON
    fmt::print("{}: \"strict\" parses with {} (numbers correctly rounded, UTF-8 checked, as json::parse does), "
               "\"stock\" with {} (its faster reading of decimals, UTF-8 unchecked)\n",
               bench::rapidjson_build(), bench::k_rapidjson_strict_flags, bench::k_rapidjson_stock_flags);
#else
    fmt::print("RapidJSON not installed: no comparison with it\n");
#endif
#ifndef BRIMVALE_BENCH_NLOHMANN
    fmt::print("nlohmann::json not installed: no comparison with it\n");
#endif
    std::size_t sink = 0;
    compare_parsers(options, inputs, counts, sink);
    document_figures(options, inputs, counts, sink);
    return sink == 0;
}
