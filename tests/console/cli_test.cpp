/*
 * Tests the console command line inside the test process, from argument words to exit code and
 * output. Lines of text are split by words() and go either to parse_cli_args(), whose result is
 * compared field by field, or to cli_main(), which writes into a MemoryOutput that the test reads
 * back. The exit codes keep two kinds of failure apart: 2 for a command line that can't be
 * understood, 1 for one that parses but can't be carried out.
 */
#include "console/cli.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/atomic_file.h"
#include "companion/output.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace brimvale::console {

using namespace companion;

namespace {

namespace fs = std::filesystem;

// Splits at each single space: "combat on" yields "combat" from 0 to 6, then "on" from 7 to the
// end. Two spaces in a row, or one at the end, would add an empty word.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // An empty line has to give no words at all. Without the second condition 0 <= 0 would let the
    // loop in and add one empty word, which is a different command line.
    while (start <= line.size() && !line.empty()) {
        const auto end = line.find(' ', start);
        out.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(Cli, UsageTextIsByteForByteTheGoldenFile) {
    EXPECT_EQ(k_usage_text, base::read_file(fs::path(BRIMVALE_FIXTURES) / "usage.txt").value());
}

TEST(Cli, ParsesCommandsAndOptions) {
    struct Case {
        std::string_view line;
        CliCommand command;
        // 1 for on and 0 for off, with pause and resume treated the same way. improve without
        // either gives 2, as does "improve status"; commands that take no choice leave it at 0.
        int choice;
    };
    const Case cases[] = {
        {"", CliCommand::Help, 0},
        {"help", CliCommand::Help, 0},
        {"status --help", CliCommand::Help, 0},
        {"--help nonsense", CliCommand::Help, 0},
        {"link", CliCommand::Link, 0},
        {"status", CliCommand::Status, 0},
        {"pause", CliCommand::Pause, 1},
        {"resume", CliCommand::Pause, 0},
        {"combat on", CliCommand::Combat, 1},
        {"combat off", CliCommand::Combat, 0},
        {"improve", CliCommand::Improve, 2},
        {"improve status", CliCommand::Improve, 2},
        {"improve on", CliCommand::Improve, 1},
        {"raw-logs off", CliCommand::RawLogs, 0},
        {"unlink", CliCommand::Unlink, 0},
        {"config", CliCommand::Config, 0},
        {"install-addon", CliCommand::InstallAddon, 0},
        {"version --once", CliCommand::Version, 0},
    };
    for (const auto& c : cases) {
        const auto args = words(c.line);
        const auto parsed = parse_cli_args(args);
        ASSERT_TRUE(parsed.has_value()) << c.line << ": " << parsed.error();
        EXPECT_EQ(parsed->command, c.command) << c.line;
        EXPECT_EQ(parsed->choice, c.choice) << c.line;
    }
    // Repeated options differ: --flavor-dir collects A and B, while the last --url wins, so Y
    // replaces X. The word after --config-dir is its value even though -d looks like an option.
    const std::vector<std::string> options{"--flavor-dir", "A", "--url", "X", "--flavor-dir", "B", "--url",
                                           "Y",            "status", "--config-dir", "-d", "--once"};
    const auto parsed = parse_cli_args(options);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->flavor_dirs, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(parsed->url, "Y");
    EXPECT_EQ(parsed->config_dir, fs::path("-d"));
    EXPECT_TRUE(parsed->once);
    const std::vector<std::string> once_url{"--url", "--once", "status"};
    // --url takes the next word whatever it is, so --once becomes the URL here and not a flag.
    EXPECT_EQ(parse_cli_args(once_url)->url, "--once");
}

TEST(Cli, UsageErrorsAndHelpThroughTheEntry) {
    struct Case {
        std::string_view line;
        int code;
        std::string_view out;
        std::string_view err_first_line;
    };
    // An unknown option fails even with --help after it, although "--help nonsense" above parses
    // as help. Values need a word of their own, so --url=x is unknown as a whole, and so is a lone
    // dash.
    const Case cases[] = {
        {"", 0, k_usage_text, ""},
        {"help", 0, k_usage_text, ""},
        {"-h status", 0, k_usage_text, ""},
        {"--bogus --help", 2, "", "unknown option --bogus"},
        {"status --url=x", 2, "", "unknown option --url=x"},
        {"- status", 2, "", "unknown option -"},
        {"status --url", 2, "", "--url needs a value"},
        {"status now please", 2, "", "unknown command: status now please"},
        {"--check", 2, "", "unknown command: --check"},
        {"combat", 2, "", "unknown command: combat"},
        {"raw-logs", 2, "", "unknown command: raw-logs"},
        {"combat maybe", 2, "", "unknown command: combat maybe"},
    };
    testing::TempDir dir;
    // Sends the default settings folder into the temporary one, where the last check can see
    // whether it was created.
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string().c_str());
    for (const auto& c : cases) {
        MemoryOutput output;
        const auto args = words(c.line);
        EXPECT_EQ(cli_main(args, output), c.code) << c.line;
        EXPECT_EQ(output.out_text(), c.out) << c.line;
        if (c.code == 2) {
            // The message is followed by a blank line, the full usage text and one more line
            // break, all on standard error.
            EXPECT_EQ(output.err_text(), std::string(c.err_first_line) + "\n\n" + std::string(k_usage_text) + "\n")
                << c.line;
        } else {
            EXPECT_EQ(output.err_text(), "") << c.line;
        }
    }
    // Neither help nor a usage error opens or creates the settings folder.
    EXPECT_FALSE(fs::exists(dir.path() / "Brimvale"));
}

TEST(Cli, ContextFailuresExitWithOne) {
    testing::TempDir dir;
    // A plain file where a parent folder is needed, so creating "sub" beneath it has to fail.
    std::ofstream(dir.path() / "file") << "x";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"version", "--config-dir", (dir.path() / "file" / "sub").string()},
         "error: cannot create " + (dir.path() / "file" / "sub").string() + ": Not a directory\n"},
        {{"--url", "--once", "status", "--config-dir", dir.path().string()},
         "error: invalid Thistlemar URL '--once': missing scheme\n"},
    };
    for (const auto& c : cases) {
        MemoryOutput output;
        EXPECT_EQ(cli_main(c.args, output), 1);
        // Compared whole, so no usage text may follow the error as it does after exit code 2.
        EXPECT_EQ(output.err_text(), c.err);
    }
}

}  // namespace
}  // namespace brimvale::console
