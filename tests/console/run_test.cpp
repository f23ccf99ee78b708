// The state sync of `run --once` against `preview`: what the preview shows is what goes up, and
// a token refused midway stops the run after recording what the service had stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/sync_state.h"
#include "console_fixture.h"

namespace brimvale::console_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_state_path = "/api/companion/state";
const std::string k_nothing_due = "Nothing to upload: no new or changed character state.\n";

// Runs the console program in the sandbox and compares its "uploaded" lines with those derived
// from `preview`.
class RunOnce : public Console {
protected:
    [[nodiscard]] fs::path account_file(std::string_view account) const {
        return m_sandbox.retail_dir() / "WTF" / "Account" / std::string(account) / "SavedVariables" / "Brimvale.lua";
    }
    // Binary here and in write(), so that an edited file differs from the sample only in the
    // replaced text, whatever the system's line ends.
    [[nodiscard]] std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const fs::path& path, const std::string& text) const {
        // Lets a test write the file of an account whose folders do not exist yet.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    /// The "uploaded" lines that `preview` promises: key, byte count and changes of each item.
    [[nodiscard]] std::vector<std::string> promised_uploads() const {
        std::vector<std::string> lines;
        for (const auto& item : preview_items(run({"preview"}).out)) {
            // Cuts four characters off each end of the header: the 8 taken from the size are the 4
            // skipped in front and the 4 left off behind.
            const std::string key_and_size = item.header.substr(4, item.header.size() - 8);
            lines.push_back("uploaded " + key_and_size + ": " + item.changes.substr(std::string("changes: ").size()));
        }
        return lines;
    }
};

TEST_F(RunOnce, UploadsExactlyWhatPreviewShowsAndThenWhatChanged) {
    store_token("sync-token");
    // The preview has to come before the run, since afterwards the records count as uploaded and
    // nothing is due.
    const auto promised = promised_uploads();
    ASSERT_EQ(promised.size(), 2U);

    const RunResult first = run({"run", "--once"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(lines_starting(first.out, "uploaded "), promised);
    EXPECT_EQ(lines_starting(first.out, "  copy: ").size(), 2U) << first.out;
    const auto bodies = m_service->uploads(k_state_path);
    ASSERT_EQ(bodies.size(), 2U);
    // Pairs by position, so this also needs the bodies to arrive in the order in which the preview
    // lists them.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NE(promised[i].find(" (" + std::to_string(bodies[i].size()) + " bytes): "), std::string::npos)
            << "the previewed size is that of the body sent: " << promised[i];
    }

    // Nothing has changed since the first run, so the count of requests has to stay at two.
    const RunResult second = run({"run", "--once"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(lines_starting(second.out, "uploaded "), std::vector<std::string>{});
    EXPECT_EQ(m_service->requests_to(k_state_path).size(), 2U);
    EXPECT_EQ(run({"preview"}).out, k_nothing_due);

    // The game saves again with more money on one character.
    const fs::path file = account_file("SAMPLE");
    std::string text = read(file);
    const std::string before = "[\"money\"] = 4210,";
    // If the sample no longer held this text, there would be nothing to replace and no change to
    // upload.
    ASSERT_NE(text.find(before), std::string::npos);
    // Replaces the first match only, so one character goes from 4210 to 94210 and the other stays
    // as uploaded.
    write(file, text.replace(text.find(before), before.size(), "[\"money\"] = 94210,"));
    const auto changed = promised_uploads();
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_TRUE(changed[0].starts_with("uploaded retail/Silver Hand/Borin (")) << changed[0];
    const RunResult third = run({"run", "--once"});
    EXPECT_EQ(third.code, 0) << third.err;
    EXPECT_EQ(lines_starting(third.out, "uploaded "), changed);
    EXPECT_EQ(m_service->uploads(k_state_path).size(), 3U);

    const companion::SyncState state = companion::SyncState::load(m_sandbox.config_dir());
    // Three uploads but two entries: the changed character takes the place of its earlier entry
    // under the same key.
    EXPECT_EQ(state.uploaded.size(), 2U);
    EXPECT_EQ(state.active, "retail/Silver Hand/Borin");
}

TEST_F(RunOnce, ARefusedTokenOnTheSecondOfThreeRecordsKeepsTheFirstAndStops) {
    // A second account with a third character (and a copy of the first, read only once).
    std::string text = read(account_file("SAMPLE"));
    // Searches from the start each time and ends because "Cyra" does not contain "Borin".
    for (std::size_t at; (at = text.find("Borin")) != std::string::npos;) text.replace(at, 5, "Cyra");
    write(account_file("SECOND"), text);
    store_token("doomed-token");
    const auto promised = promised_uploads();
    // Aelwen, Borin and Cyra: the second account's copy of Aelwen adds no fourth record.
    ASSERT_EQ(promised.size(), 3U);
    // The token is revoked as soon as the first record is stored.
    m_service->set_observer([service = m_service.get()](const fake::RecordedRequest& request, int status) {
        // Only an accepted upload removes the token, so the first record is stored and the second
        // is the one refused with 401.
        if (request.path == k_state_path && status < 300) service->remove_token("doomed-token");
    });

    const RunResult r = run({"run", "--once"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines_starting(r.out, "uploaded "), std::vector<std::string>{promised[0]});
    EXPECT_TRUE(r.err.ends_with("error: the server rejected the token (revoked?): run `link` again\n")) << r.err;
    EXPECT_EQ(m_service->requests_to(k_state_path).size(), 2U) << "the third record is not tried";
    const companion::SyncState state = companion::SyncState::load(m_sandbox.config_dir());
    // The first upload is on disk although the run failed, so a later run need not send it again.
    ASSERT_EQ(state.uploaded.size(), 1U);
    EXPECT_EQ(state.uploaded.begin()->first, "retail/Silver Hand/Aelwen");
}

TEST_F(RunOnce, TheServicesWordsInTheSyncLinesCannotSteerTheTerminal) {
    store_token("sync-token");
    m_service->set_reply("POST", k_state_path,
                         fake::Reply::json(409, R"({"error":"\u009b2J\u001b]0;owned\u0007"})"));
    const RunResult r = run({"run", "--once"});
    // Unlike a 401, a 409 concerns one record: both records are tried and the run still ends with
    // 0.
    EXPECT_EQ(r.code, 0) << r.err;
    const auto refused = lines_starting(r.err, "server rejected ");
    ASSERT_EQ(refused.size(), 2U) << r.err;
    // U+009B, ESC and BEL each become one U+FFFD, while the printable "2J" and "]0;owned" between
    // them stay.
    EXPECT_TRUE(refused[0].ends_with(": 409 \uFFFD2J\uFFFD]0;owned\uFFFD")) << refused[0];
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find("\u009b"), std::string::npos);
}

}  // namespace
}  // namespace brimvale::console_test
