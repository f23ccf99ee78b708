/*
 * Covers the list of recent uploads, from single copies on disk to the kept list with its last
 * failure. A row needs a copy whose name and JSON can be read and, in the lists, a recorded
 * outcome saying that the service took it, so most tests write a copy and its outcome together.
 * RecentUploads keeps rows between calls and may skip listing the folder, which is why tests pass
 * the time of the call and sometimes reset the folder's time. The last tests check the outcome
 * file's format and the wording of ages and durations.
 */
#include "desktop/uploads.h"

#include <chrono>
#include <cstdint>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;
using companion::testing::TempDir;
using companion::testing::write_text;

/// Earlier than any file's time: every listing lists the folder again.
constexpr std::chrono::system_clock::time_point k_any_time{};

/// Sets a folder's time. On Windows through the system, since std::filesystem cannot open a
/// folder there to set its time.
bool set_folder_time(const fs::path& folder, fs::file_time_type time) {
#ifdef _WIN32
    // 100 ns ticks since 1601, 11644473600 s before 1970.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Moves the count from the 1970 epoch to the 1601 one: the time 1970-01-01 becomes 11644473600
    // * 10,000,000 = 116444736000000000 ticks.
    const auto ticks = std::chrono::duration_cast<Ticks>(std::chrono::file_clock::to_sys(time).time_since_epoch()) +
                       std::chrono::seconds(11644473600);
    const auto count = static_cast<std::uint64_t>(ticks.count());
    // FILETIME holds the count as two 32-bit halves, low one first; the plain cast keeps the low
    // 32 bits.
    const FILETIME written{static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)};
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The wide sharing flags let
    // the call work while others have the folder open.
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The null pointers leave the creation and access times as they are; only the write time
    // changes.
    const bool set = SetFileTime(handle, nullptr, nullptr, &written) != FALSE;
    CloseHandle(handle);
    return set;
#else
    std::error_code ec;
    fs::last_write_time(folder, time, ec);
    return !ec;
#endif
}

/// A copy the service stored.
void write_stored(const fs::path& path, std::string_view text) {
    write_text(path, text);
    // Only the copy's name is given, so the result keeps its default, which the lists count as
    // taken by the service. The outcome goes into the copy's own folder, because that is where the
    // list looks for it.
    ASSERT_TRUE(companion::record_upload_outcome(path.parent_path(), {path.filename().string()}));
}

TEST(UploadRows, ReadFromTheCopyAndItsName) {
    struct Case {
        std::string name;
        std::string text;
        // Empty when the copy must give no row.
        std::optional<UploadEntry> row;
    };
    // The digits before the first dash are the time in milliseconds and the next part is the kind.
    // A sign is accepted, but a letter, a missing dash or a number too large for the time gives no
    // row, as do a raw log and broken JSON. Missing or mistyped fields do not cost the row: an
    // absent name becomes "?", and level 70.5 becomes 0. Targets that are not strings are skipped,
    // and the encounter's name is used only when no target is left, as with [1].
    const std::vector<Case> cases = {
        {"1700000000000-state-Aria_Stormrage.json",
         R"({"character":{"name":"Aria","realm":"Stormrage","level":70},"zone":{"zone":"Dornogal"}})",
         UploadEntry{"Aria-Stormrage", "character state · level 70 · Dornogal", "state", 1700000000000}},
        {"5-state-x.json", R"({"character":{"name":"Aria"}})",
         UploadEntry{"Aria-", "character state · level 0", "state", 5}},
        {"5-state-x.json", R"({"character":{"realm":"R","level":70.5},"zone":{}})",
         UploadEntry{"?-R", "character state · level 0", "state", 5}},
        {"+7-state.json", R"({})", UploadEntry{"?-", "character state · level 0", "state", 7}},
        {"9-encounter-Aria.json",
         R"({"targets":["Boss One",3,"Boss Two"],"encounter":"E","durationSec":59.5,"pullKind":"boss_kill","result":"kill"})",
         UploadEntry{"Pull vs Boss One, Boss Two", "boss kill · 1:00 · kill", "pull", 9}},
        {"9-encounter-Aria.json", R"({"targets":[1],"encounter":"Queen Ansurek","durationSec":75})",
         UploadEntry{"Pull vs Queen Ansurek", " · 1:15 · ", "pull", 9}},
        {"9-encounter.json", R"({"durationSec":"long"})", UploadEntry{"Pull vs ", " · 0:00 · ", "pull", 9}},
        {"9-rawlog-Aria.json", R"({})", std::nullopt},
        {"x9-state-Aria.json", R"({})", std::nullopt},
        {"9state.json", R"({})", std::nullopt},
        {"9-state-Aria.json", "not json", std::nullopt},
        {"99999999999999999999-state-Aria.json", R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since several cases use the same file name.
        TempDir dir;
        write_text(dir.path() / c.name, c.text);
        EXPECT_EQ(read_upload_entry(dir.path(), c.name), c.row) << c.name << " " << c.text;
    }
}

TEST(UploadRows, TheNewestThatGiveARowUpToTheLimit) {
    TempDir dir;
    // Gives the times 1700000000010 to 1700000000019, ten good copies for a limit of eight.
    for (int i = 10; i < 20; ++i) write_stored(dir.path() / fmt::format("17000000000{}-state-A.json", i), R"({})");
    // This copy and the broken one are newer than the ten, yet give no row and must not use up the
    // limit. The eight rows are therefore 19 down to 12.
    write_stored(dir.path() / "1700000000099-rawlog-A.json", R"({})");
    write_stored(dir.path() / "1700000000098-state-A.json", "broken");
    // Lies in a subfolder, and the next file has no time in its name; neither may show up as a
    // row.
    write_text(dir.path() / "last" / "retail_R_A.json", R"({})");
    write_text(dir.path() / "a.json", R"({})");

    const auto rows = recent_uploads(dir.path(), 8);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().time_ms, 1700000000019);
    EXPECT_EQ(rows.back().time_ms, 1700000000012);
    EXPECT_TRUE(recent_uploads(dir.path() / "missing", 8).empty());
}

TEST(UploadRows, OnlyRawLogCopiesGiveNoRow) {
    TempDir dir;
    write_text(dir.path() / "1-rawlog-A.json", R"({"kind":"rawlog"})");
    EXPECT_TRUE(recent_uploads(dir.path(), 8).empty());
}

TEST(UploadRows, KeptRowsAreNotReadAgainAndPrunedCopiesAreForgotten) {
    TempDir dir;
    write_stored(dir.path() / "1-state-A.json", R"({"character":{"name":"A"}})");
    RecentUploads rows;
    ASSERT_EQ(rows.list(dir.path(), 8, k_any_time).size(), 1u);
    // A kept name is not read again: its bytes may change without its row changing.
    write_text(dir.path() / "1-state-A.json", R"({"character":{"name":"B"}})");
    // The second copy proves that the next call really lists the folder, so the unchanged title
    // "A-" comes from the kept row and not from a skipped listing.
    write_stored(dir.path() / "2-state-C.json", R"({"character":{"name":"C"}})");
    const auto second = rows.list(dir.path(), 8, k_any_time);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].title, "C-");
    EXPECT_EQ(second[1].title, "A-");
    // The row is kept by name, so it has to go once a listing no longer finds that name.
    fs::remove(dir.path() / "1-state-A.json");
    EXPECT_EQ(rows.list(dir.path(), 8, k_any_time).size(), 1u);
}

TEST(UploadRows, TheFolderIsListedAgainWhenItChangedOrHadJustChangedAtTheLastListing) {
    TempDir dir;
    RecentUploads rows;
    const auto titles = [&](std::chrono::system_clock::time_point now) {
        std::vector<std::string> listed;
        for (const UploadEntry& row : rows.list(dir.path(), 8, now)) listed.push_back(row.title);
        return listed;
    };
    // A copy pruned with the folder's time left as it was: only a listing shows it gone.
    const auto prune_unseen = [&](std::string_view name) {
        // Taken before the removal, which itself changes the folder's time, and put back
        // afterwards.
        const auto time = fs::last_write_time(dir.path());
        fs::remove(dir.path() / name);
        ASSERT_TRUE(set_folder_time(dir.path(), time));
    };
    write_stored(dir.path() / "1-state-A.json", R"({"character":{"name":"A"}})");
    // Converted to the system clock because the list compares the folder's time with the `now` it
    // is given.
    const auto changed = std::chrono::file_clock::to_sys(fs::last_write_time(dir.path()));
    // Listed at the very moment of the folder's change, so this result may not be relied on later,
    // even though the folder's time stays the same.
    EXPECT_EQ(titles(changed), std::vector<std::string>{"A-"});
    prune_unseen("1-state-A.json");
    EXPECT_EQ(titles(changed + std::chrono::seconds(1)), std::vector<std::string>{})
        << "a folder that had just changed may change again within the same tick";

    write_stored(dir.path() / "2-state-B.json", R"({"character":{"name":"B"}})");
    // Three seconds after the change the folder counts as settled, so this listing can be used
    // again.
    const auto later = std::chrono::file_clock::to_sys(fs::last_write_time(dir.path())) + std::chrono::seconds(3);
    EXPECT_EQ(titles(later), std::vector<std::string>{"B-"});
    prune_unseen("2-state-B.json");
    // The copy is gone from disk, but its row still shows: the list saw the same folder time and
    // no new outcome, and did not look again.
    EXPECT_EQ(titles(later), std::vector<std::string>{"B-"}) << "a settled folder whose time is unchanged";
    write_stored(dir.path() / "3-state-C.json", R"({"character":{"name":"C"}})");
    // The same `later` is passed, so the clock plays no part. The new listing also drops B, whose
    // file was removed before.
    EXPECT_EQ(titles(later), std::vector<std::string>{"C-"}) << "a new outcome lists the folder again";
}

TEST(UploadRows, OnlyCopiesTheServiceTookAndTheLastFailureUntilAnUploadWorks) {
    using companion::UploadResult;
    TempDir dir;
    RecentUploads rows;
    const auto titles = [&] {
        std::vector<std::string> listed;
        for (const UploadEntry& row : rows.list(dir.path(), 8, k_any_time)) listed.push_back(row.title);
        return listed;
    };
    const auto outcome = [&](std::string copy, UploadResult result, std::string message = {}) {
        ASSERT_TRUE(companion::record_upload_outcome(dir.path(), {std::move(copy), result, std::move(message)}));
    };
    for (const char* name : {"1-state-A", "2-state-B", "3-encounter-C", "4-state-D", "5-state-E"}) {
        // Doubled braces print as one, so the first text is {"character":{"name":"1-state-A"}}.
        // The encounter copy gets the same text and has no target or encounter name, hence its
        // title "Pull vs ".
        write_text(dir.path() / fmt::format("{}.json", name), fmt::format(R"({{"character":{{"name":"{}"}}}})", name));
    }
    outcome("1-state-A.json", UploadResult::Stored);
    outcome("2-state-B.json", UploadResult::Failed, "B: network error: connection refused");
    outcome("3-encounter-C.json", UploadResult::Failed, "pull 1 vs C 0:30: server error 503 (unavailable)");
    outcome("4-state-D.json", UploadResult::Unchanged);
    outcome("5-state-E.json", UploadResult::Failed, "E: refused by the server: conflict (409)");
    // Unchanged counts as taken, just like Stored, and rows run from the newest time to the
    // oldest. The three failed copies stay out although their files are readable.
    EXPECT_EQ(titles(), (std::vector<std::string>{"4-state-D-", "1-state-A-"}));
    // Only the latest failure is told; the earlier ones of B and C are not.
    EXPECT_EQ(rows.problem(), "upload failed: E: refused by the server: conflict (409)");

    // The pull goes up on a retry: its row appears, and the problem ends.
    outcome("3-encounter-C.json", UploadResult::Stored);
    EXPECT_EQ(titles(), (std::vector<std::string>{"4-state-D-", "Pull vs ", "1-state-A-"}));
    // One success after the failure clears the problem, even though B and E never went up.
    EXPECT_EQ(rows.problem(), std::nullopt);
    // A copy stored once and failing later (the same name again) is no row any more.
    outcome("1-state-A.json", UploadResult::Failed, "A: server error 503 (unavailable)");
    EXPECT_EQ(titles(), (std::vector<std::string>{"4-state-D-", "Pull vs "}));
    EXPECT_EQ(rows.problem(), "upload failed: A: server error 503 (unavailable)");
    // A 503 is an answer from the server; only failures of the network kind set the flag.
    EXPECT_FALSE(rows.problem_unanswered());
    // One that got no answer neither, and its failure is one the server problem says too.
    const struct {
        std::string copy;
        std::string message;
        std::vector<std::string> titles;
    } unanswered[] = {
        {"4-state-D.json", "D: network error: timed out", {"Pull vs "}},
        {"3-encounter-C.json", "pull 1 vs C 0:30: network error: connection refused", {}},
    };
    // The cases build on each other: the first takes D's row away, and the second then removes the
    // pull, leaving no rows.
    for (const auto& c : unanswered) {
        outcome(c.copy, UploadResult::Failed, c.message);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(rows.problem(), "upload failed: " + c.message);
        EXPECT_TRUE(rows.problem_unanswered()) << c.message;
    }
    // Past a failure the flag goes with it.
    outcome("3-encounter-C.json", UploadResult::Stored);
    // Only the pull returns. A and D keep a failure as their latest outcome, so a success
    // elsewhere does not bring them back.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pull vs "}));
    EXPECT_EQ(rows.problem(), std::nullopt);
    EXPECT_FALSE(rows.problem_unanswered());
}

TEST(UploadOutcomes, KeepTheNewestLinesOnALineEach) {
    using companion::UploadResult;
    TempDir dir;
    // Writes the numbers 0 to k_outcomes_keep + 4. With the one below that makes six too many, so
    // 0 to 5 are dropped and 6 is the oldest left.
    for (std::size_t i = 0; i < companion::k_outcomes_keep + 5; ++i) {
        ASSERT_TRUE(companion::record_upload_outcome(dir.path(), {fmt::format("{}-state-A.json", i), UploadResult::Stored}));
    }
    // Tabs separate the fields and newlines the records, so both become spaces in a message;
    // otherwise one message could break the lines after it.
    ASSERT_TRUE(companion::record_upload_outcome(dir.path(), {"x.json", UploadResult::Failed, "a\tb\nc"}));
    const auto outcomes = companion::read_upload_outcomes(dir.path());
    ASSERT_EQ(outcomes.size(), companion::k_outcomes_keep);
    EXPECT_EQ(outcomes.front().copy, "6-state-A.json");
    EXPECT_EQ(outcomes.back(), (companion::UploadOutcomeRecord{"x.json", UploadResult::Failed, "a b c"}));
    // A line without its fields or with an unknown result, such as "lost", is skipped alone, and
    // the good lines around it are still read.
    EXPECT_EQ(companion::parse_upload_outcomes("a\tstored\t\nbroken line\nb\tlost\tx\nc\tunchanged\t"),
              (std::vector<companion::UploadOutcomeRecord>{{"a", UploadResult::Stored, ""},
                                                            {"c", UploadResult::Unchanged, ""}}));
}

TEST(UploadTimes, RelativeAndDuration) {
    const std::int64_t now = 1'700'000'000'000;
    // Ages are rounded down to whole units: 2 h 59 min is "2 h ago" and 25 h is "1 d ago". A
    // negative age, a time in the future, reads "just now".
    const std::vector<std::pair<std::int64_t, std::string>> ages = {
        {-5'000, "just now"},         {59'000, "just now"},        {60'000, "1 min ago"},
        {(2 * 60 + 59) * 60'000, "2 h ago"}, {25 * 3'600'000, "1 d ago"},
    };
    for (const auto& [age, text] : ages) EXPECT_EQ(relative_time(now - age, now), text) << age;
    // The distance is 2^64 - 1 ms, which a signed 64-bit number cannot hold. Divided by 86,400,000
    // ms a day it gives 213503982334 whole days.
    EXPECT_EQ(relative_time(INT64_MIN, INT64_MAX), "213503982334 d ago");

    // Seconds are rounded before they are split: 59.5 becomes 60 and so "1:00", never "0:60".
    // Negative values count as zero, and there is no hour field, so 3600 is "60:00". The huge
    // value is capped at 2^64 - 1 seconds, which is 307445734561825860 minutes and 15 seconds.
    const std::vector<std::pair<double, std::string>> durations = {
        {75.4, "1:15"}, {59.5, "1:00"}, {0.4, "0:00"}, {-3, "0:00"}, {3600, "60:00"},
        {1e300, "307445734561825860:15"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(format_pull_duration(seconds), text) << seconds;
}

}  // namespace
}  // namespace brimvale::desktop
