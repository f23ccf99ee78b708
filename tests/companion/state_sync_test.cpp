/*
 * Tests the way from saved-variables files to uploaded character states. Planning is tested first
 * as a plain function: texts, the sync state and a reader of last copies go in, and uploads with
 * their reasons and warnings come out. The fixture then runs the whole sync against a local fake
 * service, with a real game folder, settings folder and outbox on disk. `m_state` is carried from
 * one run to the next, so a second run shows what the first one recorded, both in memory and in
 * the saved file.
 */
#include "companion/state_sync.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/bounded_call.h"
#include "companion/context.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "fake-service/fake_service.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;

struct Char {
    std::string_view name;
    std::int64_t captured_at;
    int level = 10;
};

// One saved-variables file in the game's layout.
std::string saved_variables(std::initializer_list<Char> chars) {
    std::string entries;
    for (const auto& c : chars) {
        entries += fmt::format(
            "\t\t[\"{0}-Realm\"] = {{\n\t\t\t[\"schemaVersion\"] = 1,\n\t\t\t[\"capturedAt\"] = {1},\n"
            "\t\t\t[\"flavor\"] = \"retail\",\n\t\t\t[\"character\"] = {{\n\t\t\t\t[\"name\"] = \"{0}\",\n"
            "\t\t\t\t[\"realm\"] = \"Realm\",\n\t\t\t\t[\"level\"] = {2},\n\t\t\t}},\n\t\t}},\n",
            c.name, c.captured_at, c.level);
    }
    return "\nBrimvaleDB = {\n\t[\"chars\"] = {\n" + entries + "\t},\n}\n";
}

// Saved-variables files named after their place in the list.
std::vector<SavedVariablesText> files(std::initializer_list<std::string> texts) {
    std::vector<SavedVariablesText> out;
    // The name is formed before the push, so the files are called `0.lua`, `1.lua` and so on.
    for (const auto& text : texts) out.push_back({fmt::format("{}.lua", out.size()), text});
    return out;
}

// The upload marked as newest gets a `*`, which lets one comparison cover keys, order and the
// mark.
std::vector<std::string> keys_of(const StatePlan& plan) {
    std::vector<std::string> out;
    for (const auto& u : plan.uploads) out.push_back(u.key + (u.newest ? "*" : ""));
    return out;
}

// For cases without an earlier copy to compare with, as on a first run.
const LastCopyReader k_no_copies = [](const std::string&) { return std::optional<snapshot::Snapshot>(); };

TEST(StatePlan, SameCharacterInTwoFilesIsPlannedOnceFromTheLaterCapture) {
    // Ann is in both files. The capture at 200 wins over the one at 100, so level 11 is planned
    // and level 10 is dropped.
    const auto plan = plan_state_uploads(
        files({saved_variables({{"Ann", 100, 10}}), saved_variables({{"Ann", 200, 11}, {"Bob", 50}})}), {},
        k_no_copies);
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"retail/Realm/Ann*", "retail/Realm/Bob"}));
    EXPECT_EQ(plan.uploads[0].snapshot.character.level, 11u);
    EXPECT_TRUE(plan.warnings.empty());

    // With equal capture times the record from the earlier file stays, so the level is 10 and not
    // 12.
    const auto tie = plan_state_uploads(
        files({saved_variables({{"Ann", 100, 10}}), saved_variables({{"Ann", 100, 12}})}), {}, k_no_copies);
    EXPECT_EQ(tie.uploads.at(0).snapshot.character.level, 10u);
}

TEST(StatePlan, NewestAndNowPlaying) {
    const std::string both = saved_variables({{"Ann", 100}, {"Bob", 100}});
    const auto first = plan_state_uploads(files({both}), {}, k_no_copies);
    // Equal times: the greater key is the newest.
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"retail/Realm/Ann", "retail/Realm/Bob*"}));
    // A character never uploaded has its change lines; an unchanged one only "now playing".
    EXPECT_EQ(first.uploads[1].reasons, (std::vector<std::string>{"new character: level 10 ?, 0 completed quests"}));

    SyncState state;
    // Recording the fingerprints makes both characters count as unchanged in the next plan.
    for (const auto& u : first.uploads) state.uploaded[u.key] = u.fingerprint;
    state.active = "retail/Realm/Ann";
    // Unchanged, but the newest record is not the active one: sent again to say so.
    const auto same = [&first](const std::string& key) {
        for (const auto& u : first.uploads) {
            if (u.key == key) return std::optional<snapshot::Snapshot>(u.snapshot);
        }
        return std::optional<snapshot::Snapshot>();
    };
    const auto again = plan_state_uploads(files({both}), state, same);
    EXPECT_EQ(keys_of(again), (std::vector<std::string>{"retail/Realm/Bob*"}));
    EXPECT_EQ(again.uploads.at(0).reasons, (std::vector<std::string>{"now playing this character"}));
    // The newest character is now the active one too, so nothing is left to send. That holds even
    // without last copies: the fingerprint decides whether something changed.
    state.active = "retail/Realm/Bob";
    EXPECT_TRUE(plan_state_uploads(files({both}), state, k_no_copies).uploads.empty());
}

TEST(StatePlan, BrokenFilesBecomeWarnings) {
    // The first text does not parse, and the second parses but lacks the expected table. Neither
    // keeps the third file from being planned.
    const auto plan =
        plan_state_uploads(files({"x = {", "Other = {}", saved_variables({{"Ann", 1}})}), {}, k_no_copies);
    ASSERT_EQ(plan.warnings.size(), 2u);
    // Each names its file: with several accounts nothing else tells them apart.
    EXPECT_TRUE(plan.warnings[0].starts_with("0.lua: SavedVariables could not be parsed: ")) << plan.warnings[0];
    EXPECT_EQ(plan.warnings[1], "1.lua: BrimvaleDB is missing from the file");
    EXPECT_EQ(plan.uploads.size(), 1u);
}

class StateSync : public ::testing::Test {
protected:
    // The order matters: the service must run before the context is opened, because its origin is
    // saved as the server URL. The saved-variables file itself is not created, so a test starts
    // without characters until it calls `write`.
    void SetUp() override {
        auto service = fake::FakeService::start();
        ASSERT_TRUE(service.has_value()) << service.error();
        m_service = std::move(*service);
        m_service->add_token("t1", "Tester");
        const fs::path account = m_dir.path() / "game" / "_retail_" / "WTF" / "Account" / "ACC";
        fs::create_directories(account / "SavedVariables");
        m_file = account / "SavedVariables" / "Brimvale.lua";
        auto context = open_app_context({.config_dir = m_dir.path() / "settings",
                                         .url = m_service->origin(),
                                         .wow_dir = m_dir.path() / "game"},
                                        std::make_shared<platform::MemoryCredentialStore>());
        ASSERT_TRUE(context.has_value()) << context.error();
        m_context = std::move(*context);
    }
    // Binary mode keeps the byte count exact on Windows, which the size limit test relies on.
    void write(std::string_view text) const { std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text; }
    // A new client is made for each run, so what carries over between runs is `m_state` and the
    // files on disk.
    SyncRunResult sync() {
        return run_state_sync(m_context, client::ApiClient(m_service->origin()), "t1", m_state, m_output);
    }

    testing::TempDir m_dir;
    std::unique_ptr<fake::FakeService> m_service;
    AppContext m_context;
    fs::path m_file;
    SyncState m_state;
    MemoryOutput m_output;
};

TEST_F(StateSync, UploadsOnceThenOnlyWhatChanged) {
    write(saved_variables({{"Ann", 100}}));
    EXPECT_EQ(sync(), SyncRunResult{SyncRunResult::Kind::Done});
    // The body as the service received it, so the size printed to the user is checked against what
    // was really sent.
    const auto body = m_service->uploads("/api/companion/state").at(0);
    EXPECT_TRUE(m_output.out_text().starts_with(
        fmt::format("uploaded retail/Realm/Ann ({} bytes): new character: level 10 ?, 0 completed quests\n  copy: ",
                    body.size())))
        << m_output.out_text();
    // The state has to be on disk when the run ends, or the next start would upload the same
    // character again.
    EXPECT_EQ(SyncState::load(m_context.config_dir), m_state);
    EXPECT_EQ(m_state.active, "retail/Realm/Ann");
    EXPECT_EQ(read_last_copy(outbox_dir(m_context.config_dir), "retail/Realm/Ann").has_value(), true);
    const auto outcomes = read_upload_outcomes(outbox_dir(m_context.config_dir));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, UploadResult::Stored);
    // The outcome names its copy by file name, relative to the outbox.
    EXPECT_TRUE(fs::exists(outbox_dir(m_context.config_dir) / outcomes[0].copy)) << outcomes[0].copy;

    m_output.clear();
    // Same file, same fingerprint: no request goes out and nothing is printed.
    EXPECT_EQ(sync(), SyncRunResult{SyncRunResult::Kind::Done});
    EXPECT_EQ(m_service->uploads("/api/companion/state").size(), 1u);
    EXPECT_EQ(m_output.out_text(), "");

    write(saved_variables({{"Ann", 200, 11}}));
    EXPECT_EQ(sync(), SyncRunResult{SyncRunResult::Kind::Done});
    EXPECT_EQ(m_service->uploads("/api/companion/state").size(), 2u);
}

TEST_F(StateSync, UnauthorizedStopsAfterRecordingWhatWasStored) {
    write(saved_variables({{"Ann", 1}, {"Bob", 2}, {"Cid", 3}}));
    // Ann's upload is stored and Bob's is refused with 401. Cid is then not tried, since the same
    // token would fail again, which leaves two requests.
    m_service->queue_reply("POST", "/api/companion/state", fake::Reply::json(200, "{}"));
    m_service->queue_reply("POST", "/api/companion/state", fake::Reply::json(401, R"({"error":"unauthorized"})"));
    EXPECT_EQ(sync(), SyncRunResult{SyncRunResult::Kind::Unauthorized});
    EXPECT_EQ(m_service->requests_to("/api/companion/state").size(), 2u);
    EXPECT_EQ(m_state.uploaded.size(), 1u);
    EXPECT_TRUE(m_state.uploaded.contains("retail/Realm/Ann"));
    // Ann is saved although the run ended early, so she is not sent again after the user signs in.
    EXPECT_EQ(SyncState::load(m_context.config_dir), m_state);
}

TEST_F(StateSync, RateLimitAndRejectionAndTransportFailure) {
    write(saved_variables({{"Ann", 1}, {"Bob", 2}}));
    // A rejection concerns one character, so the run goes on to Bob. The 429 reply then ends it
    // and passes on the three seconds from `Retry-After`.
    m_service->queue_reply("POST", "/api/companion/state", fake::Reply::json(409, R"({"error":"stale"})"));
    m_service->queue_reply("POST", "/api/companion/state",
                           fake::Reply::json(429, "{}").with_header("Retry-After", "3"));
    EXPECT_EQ(sync(), (SyncRunResult{SyncRunResult::Kind::RateLimited, 3}));
    // Just the rejection is printed as an error. The rate limit goes back in the result and into
    // the outcome list.
    EXPECT_EQ(m_output.err_text(), "server rejected retail/Realm/Ann: 409 stale\n");
    EXPECT_TRUE(m_state.uploaded.empty());
    const auto failures = [&] {
        std::vector<std::string> lines;
        for (const auto& outcome : read_upload_outcomes(outbox_dir(m_context.config_dir))) {
            EXPECT_EQ(outcome.result, UploadResult::Failed);
            EXPECT_TRUE(outcome.copy.ends_with(".json")) << outcome.copy;
            lines.push_back(outcome.message);
        }
        return lines;
    };
    EXPECT_EQ(failures(), (std::vector<std::string>{"retail/Realm/Ann: 409 stale",
                                                    "retail/Realm/Bob: rate limited for 3 s"}));

    m_output.clear();
    // The client passed in decides where the request goes, although the context still holds the
    // origin of the running service.
    auto unreachable = client::ApiClient("http://127.0.0.1:9");
    EXPECT_EQ(run_state_sync(m_context, unreachable, "t1", m_state, m_output),
              (SyncRunResult{.kind = SyncRunResult::Kind::Done, .not_stored = 2}))
        << "both are planned again";
    EXPECT_TRUE(m_output.err_text().starts_with("upload of retail/Realm/Ann failed, will retry: network error"))
        << m_output.err_text();
    const auto after = failures();
    // Outcomes add up across runs, two from the first and two from this one, so index 3 is Bob's
    // latest failure.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(after[3].starts_with("retail/Realm/Bob: network error")) << after[3];
}

TEST_F(StateSync, AFileOverTheSizeLimitIsRefusedWithItsSize) {
    std::string text = saved_variables({{"Ann", 1}});
    // This is 32 MiB plus one byte (33,554,432 + 1). The padding is spaces, so the text is still
    // valid Lua and size is the sole reason to refuse it.
    text.resize(33'554'433, ' ');
    write(text);
    EXPECT_TRUE(pending_state_uploads(m_context, m_state, m_output).empty());
    EXPECT_EQ(m_output.err_text(), fmt::format("warning: {}: SavedVariables could not be parsed: file is too large "
                                               "(33554433 bytes)\n",
                                               m_file.string()));
    EXPECT_EQ(latest_snapshot(m_context, m_output), std::nullopt);
}

#ifndef _WIN32
TEST_F(StateSync, AFileThatIsNoRegularFileCannotBeReadAndTheOthersAreStillRead) {
    // Three steps up from the file lead to the `Account` folder, so this is a second account
    // beside `ACC`.
    const fs::path other = m_file.parent_path().parent_path().parent_path() / "OTHER" / "SavedVariables";
    fs::create_directories(other);
    std::ofstream(other / "Brimvale.lua") << saved_variables({{"Bob", 7}});
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
    };
    // Reading `/dev/zero` does not come to an end, and opening a pipe without a writer blocks.
    // Both have to be noticed before the file is read.
    const Case cases[] = {
        {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        // Removes the link or pipe of the case before, not the link's target. On the first pass
        // there is nothing to remove, which is no error.
        fs::remove(m_file);
        c.make(m_file);
        m_output.clear();
        // The time limit turns a read that hangs into a failed test instead of a stuck run.
        const auto planned = test::call_within(test::k_hang_limit, [this] {
            std::vector<std::string> keys;
            for (const auto& upload : pending_state_uploads(m_context, m_state, m_output)) keys.push_back(upload.key);
            const auto latest = latest_snapshot(m_context, m_output);
            keys.push_back(latest ? latest->character.name : "none");
            return keys;
        });
        ASSERT_TRUE(planned.has_value()) << c.name << ": the reading did not return";
        EXPECT_EQ(*planned, (std::vector<std::string>{"retail/Realm/Bob", "Bob"})) << c.name;
        const std::string refused = fmt::format("cannot read {}: not a regular file\n", m_file.string());
        // The message comes twice because planning and `latest_snapshot` each read the files once.
        EXPECT_EQ(m_output.err_text(), refused + refused) << c.name;
    }
}
#endif

TEST_F(StateSync, LatestSnapshotIsTheNewestCapture) {
    // No file has been written yet, which gives no snapshot.
    EXPECT_EQ(latest_snapshot(m_context, m_output), std::nullopt);
    write(saved_variables({{"Ann", 5}, {"Bob", 9}, {"Cid", 9}}));
    // Bob and Cid share the time 9, and the greater key wins, the same rule as in planning.
    EXPECT_EQ(latest_snapshot(m_context, m_output)->character.name, "Cid");
}

TEST(LastCopy, AnotherCharacterWithTheSameFileNameIsNotHandedBack) {
    testing::TempDir dir;
    const auto outbox = outbox_dir(dir.path());
    const auto plan = plan_state_uploads(files({saved_variables({{"Zo\xC3\xAB", 1}})}), {}, k_no_copies);
    ASSERT_TRUE(write_last_copy(outbox, plan.uploads.at(0).key, plan.uploads[0].body).has_value());
    EXPECT_TRUE(read_last_copy(outbox, "retail/Realm/Zo\xC3\xAB").has_value());
    // Both accented letters become `_`, so the two names lead to `retail_Realm_Zo_.json`. The
    // character inside the copy has to be compared with the key, or one would be measured against
    // the other's last state.
    EXPECT_FALSE(read_last_copy(outbox, "retail/Realm/Zo\xC3\xA9").has_value());
    EXPECT_FALSE(read_last_copy(outbox, "retail/Realm/Nobody").has_value());
}

}  // namespace
}  // namespace brimvale::companion
