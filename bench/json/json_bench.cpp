// Reading JSON texts into a dynamic value (json::parse), set beside RapidJSON's DOM (full-precision
// numbers, UTF-8 validated, as strict about numbers and text as ours) and nlohmann::json::parse
// when they are installed, each compiled in a file of its own (peers.h); then writing and reading
// a snapshot-like document as typed records.
//  - inputs: the snapshot-like document (about 250 KB, compact, many floats) and generated texts
//    in the shapes the programs read and send (see shapes.h), or the files given;
//  - warm: the parsers take turns in rounds of a few calls, each round in another order, on one
//    CPU, timed in process CPU time; the median round's figure per call. glibc's heap is never
//    trimmed nor large blocks mapped afresh (M_TRIM_THRESHOLD, M_MMAP_THRESHOLD), so that a warm
//    call measures the code rather than the first touches of pages given back and taken again;
//  - first call: each parser's first call in a fresh process of its own, with glibc's defaults;
//  - instructions: each piece of work once more, warm, under callgrind (when valgrind is
//    installed), counted between client requests. Valgrind rounds x87 arithmetic to 53 bits,
//    so there json::parse reads 17- to 19-digit decimals the slower general way: its counts
//    on float-heavy texts are a little above what it runs natively.
//
//   bench_json [--scale F (1)] [--runs N (11)] [--no-instructions] [FILE...]
//   bench_json --generate NAME   prints the input of that name ("API responses")

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

struct Options {
    double scale = 1;
    int runs = 11;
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
            fmt::print(stderr, "usage: bench_json [--scale F] [--runs N] [--no-instructions] [FILE...]\n");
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
    std::function<std::size_t(const std::string&)> parse;
};

std::vector<Parser> make_parsers() {
    std::vector<Parser> parsers;
    parsers.push_back({"json::parse", [](const std::string& text) -> std::size_t {
                           const auto value = json::parse(text);
                           return value && (value->is_object() || value->is_array());
                       }});
#ifdef BRIMVALE_BENCH_RAPIDJSON
    parsers.push_back({"RapidJSON DOM", bench::parse_with_rapidjson});
#endif
#ifdef BRIMVALE_BENCH_NLOHMANN
    parsers.push_back({"nlohmann::json::parse", bench::parse_with_nlohmann});
#endif
    return parsers;
}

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

struct Figures {
    double median = 0;  // seconds a call
    double faults = 0;  // minor page faults a call over all rounds
};

// The works take turns in rounds of `calls` calls each, every round starting one further on.
std::vector<Figures> measure_in_turns(const std::vector<std::function<std::size_t()>>& works,
                                      const std::vector<std::function<void(int)>>& prepares, int calls, int rounds,
                                      std::size_t& sink) {
    const std::size_t n = works.size();
    std::vector<std::vector<double>> times(n);
    std::vector<long> faults(n, 0);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(round)) % n;
            if (prepares[i]) prepares[i](calls);
            const long faults_before = minor_faults();
            const double start = bench::process_cpu_seconds();
            for (int c = 0; c < calls; ++c) sink += works[i]();
            times[i].push_back((bench::process_cpu_seconds() - start) / calls);
            faults[i] += minor_faults() - faults_before;
        }
    }
    std::vector<Figures> figures(n);
    for (std::size_t i = 0; i < n; ++i) {
        figures[i].median = bench::summarize_times(times[i]).median;
        figures[i].faults = static_cast<double>(faults[i]) / (static_cast<double>(calls) * rounds);
    }
    return figures;
}

// Calls a round so that a round takes about 20 ms, from one warm call.
int calls_per_round(const std::function<std::size_t()>& work, std::size_t& sink) {
    sink += work();
    const double start = bench::process_cpu_seconds();
    sink += work();
    const double seconds = bench::process_cpu_seconds() - start;
    return std::clamp(static_cast<int>(0.02 / std::max(seconds, 1e-6)), 1, 20);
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
        for (const Parser& parser : make_parsers()) count(label(input.name, parser.name), [&] { return parser.parse(input.text); });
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
            const long faults_before = minor_faults();
            const double start = bench::process_cpu_seconds();
            const std::size_t ok = parser.parse(input.text);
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

void compare_parsers(const Options& options, const Inputs& inputs, const std::map<std::string, double>& counts,
                     std::size_t& sink) {
    const std::vector<Parser> parsers = make_parsers();
    for (const Input& input : inputs.all) {
        const double bytes = static_cast<double>(input.text.size());
        fmt::print("\n{} ({}), {:.2f} MB\n", input.name, input.generated ? "generated" : "given", bytes / 1e6);
        std::vector<std::function<std::size_t()>> works;
        for (const Parser& parser : parsers) {
            if (parser.parse(input.text) == 0) {
                fmt::print(stderr, "{} cannot read {}\n", parser.name, input.name);
                std::exit(1);
            }
            works.emplace_back([&parser, &input] { return parser.parse(input.text); });
        }
        const int calls = calls_per_round(works[0], sink);
        const auto figures = measure_in_turns(works, std::vector<std::function<void(int)>>(works.size()), calls,
                                              options.runs, sink);
        std::vector<std::optional<FirstCall>> firsts;
        for (const Parser& parser : parsers) firsts.push_back(run_first_call(options, parser.name, input.name));
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            const std::string first = firsts[i] ? fmt::format("first call {:7.3f} ms ({} faults)", firsts[i]->seconds * 1e3,
                                                              firsts[i]->faults)
                                                : std::string("first call failed");
            fmt::print("  {:<22} {:8.1f} MB/s  median {:7.3f} ms ({:.1f} faults)  {}{}\n", parsers[i].name,
                       bytes / figures[i].median / 1e6, figures[i].median * 1e3, figures[i].faults, first,
                       instructions_text(counts, label(input.name, parsers[i].name), input.text.size()));
        }
        for (std::size_t i = 1; i < parsers.size(); ++i) {
            const std::string short_name = parsers[i].name.substr(0, parsers[i].name.find_first_of(": "));
            std::string line = fmt::format("  json::parse: {:.2f} x {} warm", figures[i].median / figures[0].median, short_name);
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
        if (item.prepare) item.prepare(2);
        const int calls = calls_per_round(item.run, sink);
        const auto figures = measure_in_turns({item.run}, {item.prepare}, calls, options.runs, sink);
        fmt::print("  {:<34} {:8.1f} MB/s  median {:7.3f} ms ({:.1f} faults){}\n", item.name,
                   static_cast<double>(inputs.doc_text.size()) / figures[0].median / 1e6, figures[0].median * 1e3,
                   figures[0].faults, instructions_text(counts, label("document", item.name), inputs.doc_text.size()));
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
    fmt::print("times are process CPU time a call, {}; median of {} rounds in turns; glibc heap kept "
               "(M_TRIM_THRESHOLD 1 GiB, M_MMAP_THRESHOLD 32 MiB); first calls in fresh processes with glibc's defaults\n",
               cpu ? fmt::format("on CPU {}", *cpu) : std::string("not kept on one CPU"), options.runs);
    const auto counts = options.instructions ? run_counts(options) : std::map<std::string, double>{};
    fmt::print("{}\n", counts.empty() ? "instructions: not counted (needs valgrind)"
                                      : "instructions: callgrind, one warm call each (json::parse's long decimals "
                                        "take its general path there)");
#ifndef BRIMVALE_BENCH_RAPIDJSON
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
