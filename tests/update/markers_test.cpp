/*
 * Exercises the files that pass an update from the old program to the new one: pending.json
 * announces a version and confirmed.json says that it started. The Markers tests write these files
 * in a temporary folder, run startup_check with a chosen time, and compare the report, the files
 * left on disk and the exact log text. Two larger tests put pipes, links and other non-regular
 * files where the updater writes. The HandOver tests repeat the exchange with a real child
 * process, where the test plays the old program and waits for the child's confirmation.
 */
#include "update/auto_install.h"
#include "update/log.h"
#include "update/markers.h"
#include "update/process.h"

#include "platform/env.h"

#include "common/bounded_call.h"
#include "common/non_regular.h"
#include "common/system_text.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Each test gets its own temporary folder with an updates folder for the markers and an install
// folder for the programs and their .old or .failed leftovers.
class Markers : public ::testing::Test {
protected:
    // Only the updates folder is made up front, because write_pending does not create it. Tests
    // that need files under install put them there themselves.
    void SetUp() override { fs::create_directories(updates); }

    // The time goes in as a clock function and decides only how old a marker is. Log lines take
    // their time from the log's own clock, so changing `now` never changes the expected log text.
    [[nodiscard]] StartupReport check(std::string_view version, std::uint64_t now) const {
        return startup_check(updates, install, version, log, [now] { return now; });
    }
    [[nodiscard]] std::string log_text() const { return read_text(temp.path() / "app.log"); }

    // Must stay the first member: the paths and the log below are initialised from it, and members
    // are built in order of declaration.
    testing::TempDir temp;
    fs::path updates = temp.path() / "updates";
    fs::path install = temp.path() / "install";
    // The clock is fixed at 9, so each line starts with "9 [update]" and whole log texts can be
    // compared.
    UpdateLog log{temp.path(), {}, [] { return std::uint64_t{9}; }};
};

TEST_F(Markers, PendingIsCompactAndDropsAnOldConfirmation) {
    // A confirmation left by an earlier update must go when a new one is announced, or the old
    // process could read it as an answer to the new hand-over.
    write_text(updates / "confirmed.json", "0.3.0");
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", 1765000000}).has_value());
    EXPECT_EQ(read_text(updates / "pending.json"), R"({"version":"0.5.0","from":"0.4.0","at":1765000000})");
    EXPECT_FALSE(fs::exists(updates / "confirmed.json"));
    const auto pending = read_pending(updates);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->version, "0.5.0");
    EXPECT_EQ(pending->from, "0.4.0");
    EXPECT_EQ(pending->at, 1765000000U);
    // The folder "none" does not exist, so the write fails. The error names the full path of the
    // file, followed by the system's own text.
    EXPECT_EQ(write_pending(temp.path() / "none", {"0.5.0", "0.4.0", 1}).error(),
              fmt::format("{}: {}", (temp.path() / "none" / "pending.json").string(), test::missing_folder_text()));
}

TEST_F(Markers, ReadPendingIsLenientButNeverWrong) {
    write_text(updates / "pending.json", R"({"from":"0.4.0","version":"0.5.0","other":1})");
    // Key order and the unknown "other" are ignored, and a missing "at" reads as 0, which makes
    // the marker look very old.
    EXPECT_EQ(read_pending(updates)->at, 0U);
    // In turn: no "from", a negative time, a repeated key, text that breaks off, and an empty
    // file. Each gives no marker at all rather than a partly filled one.
    for (const char* broken : {R"({"version":"0.5.0"})", R"({"version":"0.5.0","from":"0.4.0","at":-1})",
                               R"({"version":"0.5.0","version":"0.5.0","from":"0.4.0"})", "{", ""}) {
        write_text(updates / "pending.json", broken);
        EXPECT_FALSE(read_pending(updates).has_value()) << broken;
    }
}

TEST_F(Markers, ConfirmationComparesVersionsNotTexts) {
    EXPECT_FALSE(is_confirmed(updates, "0.5.0"));
    // The trailing newline is deliberate: a confirmation still counts with white space after the
    // version.
    write_text(updates / "confirmed.json", "0.5.0\n");
    EXPECT_TRUE(is_confirmed(updates, "0.5.0"));
    // A leading "v" and build metadata after "+" do not make a different version, but another
    // patch number does.
    EXPECT_TRUE(is_confirmed(updates, "v0.5.0"));
    EXPECT_TRUE(is_confirmed(updates, "0.5.0+b1"));
    EXPECT_FALSE(is_confirmed(updates, "0.5.1"));

    // A release named "v0.5.0" in its manifest is confirmed by a program that calls itself "0.5.0".
    ASSERT_TRUE(write_pending(updates, {"v0.5.0", "0.4.0", 1}).has_value());
    // The old program starting again during the hand-over must not confirm it, as only the pending
    // version may.
    EXPECT_FALSE(confirm_start(updates, "0.4.0"));
    EXPECT_TRUE(confirm_start(updates, "0.5.0"));
    // The file holds the version as the caller spelled it, without the "v" of the marker.
    EXPECT_EQ(read_text(updates / "confirmed.json"), "0.5.0");
    EXPECT_TRUE(is_confirmed(updates, "v0.5.0"));
    // Confirming leaves pending.json in place. Removing both files is the job of clear_markers.
    EXPECT_TRUE(fs::exists(updates / "pending.json"));
}

TEST_F(Markers, StartupCheckByAgeOfTheMarker) {
    // A start of the old version, 0.4.0, while a marker for 0.5.0 exists. `cleared` says whether
    // the marker counts as stale, and the leftover program is deleted in exactly those cases.
    struct Case {
        const char* pending;
        std::uint64_t now;
        bool cleared;
    };
    // A marker is stale from an age of 300 seconds: 1299 - 1000 = 299 keeps it, 1300 - 1000 = 300
    // clears it. For the time 5000 a plain unsigned 1300 - 5000 would wrap to a huge age, so a
    // marker from the future has to be kept. Without "at" the time is 0, which gives an age of
    // 1300.
    const std::vector<Case> cases = {
        {R"({"version":"0.5.0","from":"0.4.0","at":1000})", 1299, false},
        {R"({"version":"0.5.0","from":"0.4.0","at":1000})", 1300, true},
        {R"({"version":"0.5.0","from":"0.4.0","at":5000})", 1300, false},  // written in the future
        {R"({"version":"0.5.0","from":"0.4.0"})", 1300, true},
    };
    for (const auto& c : cases) {
        // The log is appended to, so it is removed to leave only the lines of this case.
        fs::remove(temp.path() / "app.log");
        write_text(updates / "pending.json", c.pending);
        // Stands for the old program that a rollback would restore, so it may go only once no
        // hand-over is under way.
        write_text(install / "brimvale.old", "old");
        const auto report = check("0.4.0", c.now);
        EXPECT_FALSE(report.confirmed);
        EXPECT_EQ(fs::exists(updates / "pending.json"), !c.cleared) << c.pending << " at " << c.now;
        EXPECT_EQ(fs::exists(install / "brimvale.old"), !c.cleared);
        if (c.cleared) {
            EXPECT_EQ(report.deleted, std::vector<fs::path>{install / "brimvale.old"});
            EXPECT_EQ(log_text(), fmt::format("9 [update] found a stale update marker; cleared\n9 [update] deleted {}\n",
                                              (install / "brimvale.old").string()));
        } else {
            EXPECT_EQ(log_text(), "9 [update] v0.4.0 started while an update to v0.5.0 is pending; leaving it alone\n");
        }
    }
}

TEST_F(Markers, TheStartOfThePendingVersionConfirmsAndKeepsLeftovers) {
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", 1000}).has_value());
    write_text(install / "brimvale.old", "old");
    // The age is 299 and the version matches the pending one, so this start writes the
    // confirmation. The leftovers stay because the old process may still need them for a rollback.
    const auto report = check("0.5.0", 1299);
    EXPECT_TRUE(report.confirmed);
    EXPECT_TRUE(report.deleted.empty());
    EXPECT_TRUE(fs::exists(install / "brimvale.old"));
    EXPECT_EQ(log_text(), "9 [update] v0.5.0 started after an update and confirmed it\n");

    // This ends the hand-over as the old process would. With no marker left, the next start of the
    // same version is an ordinary one and deletes the leftovers.
    clear_markers(updates);
    EXPECT_FALSE(fs::exists(updates / "pending.json"));
    EXPECT_FALSE(fs::exists(updates / "confirmed.json"));
    const auto later = check("0.5.0", 99999);
    EXPECT_EQ(later.deleted, std::vector<fs::path>{install / "brimvale.old"});
}

TEST_F(Markers, AHandOverThatItsOldProcessNeverEndedIsClearedOnceItIsStale) {
    // The old process died after the new one had confirmed, before it cleared the markers.
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", 1000}).has_value());
    // The existing confirmation is what makes this marker stale at an age of 300. Without it the
    // same start at the same age would confirm the update, as the next test shows.
    write_text(updates / "confirmed.json", "0.5.0");
    const std::vector<fs::path> leftovers = {install / "brimvale-companion.old", install / "brimvale.failed"};
    for (const fs::path& leftover : leftovers) write_text(leftover, "old");

    const auto report = check("0.5.0", 1300);
    // `confirmed` tells whether this very start confirmed an update, so it is false here although
    // 0.5.0 had been confirmed before.
    EXPECT_FALSE(report.confirmed);
    EXPECT_EQ(report.deleted, leftovers);
    EXPECT_FALSE(fs::exists(updates / "pending.json"));
    EXPECT_FALSE(fs::exists(updates / "confirmed.json"));
    const std::string logged = log_text();
    EXPECT_EQ(logged, fmt::format("9 [update] found a stale update marker; cleared\n"
                                  "9 [update] deleted {}\n9 [update] deleted {}\n",
                                  leftovers[1].string(), leftovers[0].string()));

    // Cleaning up happens once: the second start finds neither markers nor leftovers and adds
    // nothing to the log.
    const auto next = check("0.5.0", 1400);
    EXPECT_FALSE(next.confirmed);
    EXPECT_TRUE(next.deleted.empty());
    EXPECT_EQ(log_text(), logged);
}

TEST_F(Markers, AHandOverToThisVersionIsConfirmedHoweverFarTheClockSteppedSinceItsMarker) {
    // The wall clock stepped forward (a time sync after a resume) while the old process waits:
    // its wait ends confirmed, and the programs it would restore stay.
    const fs::path old = install / "brimvale-companion.old";
    // The ages are 300 seconds, where a marker for another version becomes stale, and 30 days.
    // Neither matters while the running version is the pending one and has not been confirmed yet.
    for (const std::uint64_t now : {std::uint64_t{1300}, std::uint64_t{1000 + 30 * 86400}}) {
        SCOPED_TRACE(now);
        // Clears the markers, the log and the leftover of the previous round. The updates folder
        // has to be made again before write_pending.
        fs::remove_all(temp.path());
        fs::create_directories(updates);
        ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", 1000}).has_value());
        write_text(old, "old");
        const auto report = check("0.5.0", now);
        EXPECT_TRUE(report.confirmed);
        EXPECT_TRUE(report.deleted.empty());
        EXPECT_TRUE(fs::exists(old));
        EXPECT_TRUE(fs::exists(updates / "pending.json"));
        EXPECT_TRUE(is_confirmed(updates, "0.5.0"));
        EXPECT_EQ(log_text(), "9 [update] v0.5.0 started after an update and confirmed it\n");
    }

    // A confirmation that cannot be written leaves the hand-over and those programs alone.
    fs::remove_all(temp.path());
    fs::create_directories(updates);
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", 1000}).has_value());
    write_text(old, "old");
    // A folder with the name of the confirmation file makes the write fail. The marker is 300
    // seconds old by then, yet nothing may be cleared, because the old process is still waiting
    // and may roll back.
    fs::create_directory(updates / "confirmed.json");
    const auto report = check("0.5.0", 1300);
    EXPECT_FALSE(report.confirmed);
    EXPECT_TRUE(report.deleted.empty());
    EXPECT_TRUE(fs::exists(old));
    EXPECT_TRUE(fs::exists(updates / "pending.json"));
    EXPECT_EQ(log_text(), "9 [update] v0.5.0 started while an update to v0.5.0 is pending; leaving it alone\n");
}

TEST_F(Markers, AMarkerOrLogThatIsNoRegularFileIsRefusedAtOnce) {
    const fs::path pending = updates / "pending.json";
    // One place the updater writes to, together with a step that writes there. `outcome` is the
    // text the step must return, whichever kind of non-regular file is in the way.
    struct Case {
        fs::path placed;
        const char* marker;                // "pending.json" beforehand, if any
        std::function<std::string()> step;  // a write of `placed`, and what came of it
        std::string outcome;
    };
    // The first marker is 1300 - 1 = 1299 seconds old and therefore stale, so a log that cannot be
    // written must not keep it from being cleared. The last one is 100 seconds old and names the
    // running version, so only the refused write of confirmed.json stands between it and a
    // confirmation.
    const Case cases[] = {
        // The log of a start that clears a stale marker is dropped.
        {temp.path() / "app.log", R"({"version":"0.5.0","from":"0.4.0","at":1})",
         [=, this] {
             static_cast<void>(check("0.4.0", 1300));
             return fs::exists(pending) ? "kept the marker" : "cleared the marker";
         },
         "cleared the marker"},
        {pending, nullptr,
         [folder = updates] {
             const auto written = write_pending(folder, {"0.5.0", "0.4.0", 1000});
             return written ? std::string("written") : written.error();
         },
         fmt::format("{}: not a regular file", pending.string())},
        {updates / "confirmed.json", R"({"version":"0.5.0","from":"0.4.0","at":1000})",
         [this] { return check("0.5.0", 1100).confirmed ? std::string("confirmed") : log_text(); },
         "9 [update] v0.5.0 started while an update to v0.5.0 is pending; leaving it alone\n"},
    };
    for (const Case& c : cases) {
        for (const test::NonRegular& kind : test::k_non_regular) {
            SCOPED_TRACE(fmt::format("{} as {}", c.placed.filename().string(), kind.what));
            // Starts from an empty folder, so that neither the object placed by the last round nor
            // its log affects this one.
            fs::remove_all(temp.path());
            fs::create_directories(updates);
            if (c.marker != nullptr) write_text(pending, c.marker);
            kind.place(c.placed);
            // Remembers the type of the object itself, to check afterwards that the write did not
            // replace it with a regular file.
            const fs::file_type placed = test::own_type(c.placed);
            // Opening a pipe can block until somebody opens the other end. The time limit turns
            // such a wait into a failure of this case instead of a test run that never ends.
            const auto outcome = test::call_within(test::k_hang_limit, c.step);
            if (!outcome) {
                ADD_FAILURE() << "the write did not return";
                continue;
            }
            EXPECT_EQ(*outcome, c.outcome);
            EXPECT_EQ(test::own_type(c.placed), placed);
        }
    }
}

// A player may keep any file the updater writes in a folder of their own, behind a link: the
// write goes into the file the link leads to and the link stays. A link to a pipe is refused
// at once, and the pipe is neither written nor waited for.
TEST_F(Markers, EveryWrittenFileGoesThroughALinkToAFileButNotToAPipe) {
    // Each step is run twice, with `file` as a link to a regular file and then as a link to a
    // pipe. `through_file` is checked only in the first run, `to_pipe` only in the second.
    struct Case {
        fs::path file;
        const char* marker;                 // "pending.json" beforehand, if any
        std::function<std::string()> step;  // the write, and the error it gave (empty if none)
        std::string through_file;           // what the linked file holds afterwards
        std::string to_pipe;                // the error when the link leads to a pipe
    };
    const auto error_of = [](const std::expected<void, std::string>& done) { return done ? "" : done.error(); };
    // The log keeps "before" because it appends, while the other three files are replaced as a
    // whole. It also reports no error for the pipe: the line is dropped. The confirmation shows
    // its failure only through the report, hence "not confirmed".
    const Case cases[] = {
        {temp.path() / "app.log", nullptr,
         [this] {
             log.write("line");
             return std::string();
         },
         "before\n9 [update] line\n", ""},
        {temp.path() / "update.json", nullptr, [=, this] { return error_of(save_auto_install(temp.path(), true)); },
         "{\n  \"auto_install\": true\n}", "not a regular file"},
        {updates / "pending.json", nullptr,
         [=, this] { return error_of(write_pending(updates, {"0.5.0", "0.4.0", 1000})); },
         R"({"version":"0.5.0","from":"0.4.0","at":1000})",
         fmt::format("{}: not a regular file", (updates / "pending.json").string())},
        {updates / "confirmed.json", R"({"version":"0.5.0","from":"0.4.0","at":1000})",
         [this] { return check("0.5.0", 1100).confirmed ? std::string() : std::string("not confirmed"); }, "0.5.0",
         "not confirmed"},
    };
    for (const Case& c : cases) {
        for (const bool to_pipe : {false, true}) {
            SCOPED_TRACE(fmt::format("{} linked to a {}", c.file.filename().string(), to_pipe ? "pipe" : "file"));
            fs::remove_all(temp.path());
            fs::create_directories(updates);
            if (c.marker != nullptr) write_text(updates / "pending.json", c.marker);
            // The target lies in a folder of its own, so the write has to follow the link out of
            // the folder where the updater expects the file.
            const fs::path kept = temp.path() / "dotfiles" / c.file.filename();
            if (to_pipe) {
                fs::create_directories(kept.parent_path());
                test::make_pipe(kept);
            } else {
                write_text(kept, "before\n");
            }
            fs::create_symlink(kept, c.file);
            const auto error = test::call_within(test::k_hang_limit, c.step);
            ASSERT_TRUE(error.has_value()) << "the write did not return";
            EXPECT_EQ(*error, to_pipe ? c.to_pipe : "");
            // A write that renamed a new file over this path would replace the link, and the
            // player's own file would keep its old text.
            EXPECT_EQ(test::own_type(c.file), fs::file_type::symlink);
            if (to_pipe) {
                // The target must still be a pipe, not a regular file put in its place.
                EXPECT_EQ(test::own_type(kept), fs::file_type::fifo);
            } else {
                EXPECT_EQ(read_text(kept), c.through_file);
            }
        }
    }
}

// The variable wins over the settings folder when it is set. MemoryEnvironment holds the values
// itself, so the real environment of the test run has no influence.
TEST(UpdatesDir, FromLocalAppDataElseTheSettingsFolder) {
    platform::MemoryEnvironment environment;
    EXPECT_EQ(updates_dir("/settings", environment), fs::path("/settings/updates"));
    environment.set("LOCALAPPDATA", "/local");
    EXPECT_EQ(updates_dir("/settings", environment), fs::path("/local/Brimvale/updates"));
}

TEST(ExitStatus, Describe) {
    EXPECT_EQ((ExitStatus{ExitStatus::Kind::Code, 3}.describe()), "exit code: 3");
    EXPECT_EQ((ExitStatus{ExitStatus::Kind::Code, 0xC0000005}.describe()), "exit code: 0xc0000005");
    EXPECT_EQ((ExitStatus{ExitStatus::Kind::Signal, 9}.describe()), "killed by signal 9");
}

// Runs the stub as the new version while the test takes the part of the old process.
class HandOver : public Markers {
protected:
    // The arguments match what the stub reads as argv[1] to argv[3]. If the program cannot be
    // started, value() throws and the test fails there.
    std::unique_ptr<ChildProcess> start(const std::string& mode) {
        const std::vector<std::string> args = {updates.string(), "0.5.0", mode};
        return start_process(NEW_VERSION_STUB, args).value();
    }
};

TEST_F(HandOver, TheNewVersionConfirms) {
    // The child is a process of its own and does not get the fixture's fixed time, so the marker
    // carries the real one.
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", unix_now()}).has_value());
    auto child = start("confirm");
    ASSERT_TRUE(wait_for_confirmation(updates, "0.5.0", *child, std::chrono::seconds(20)).has_value());
    // The stub exits with 0 only if its startup_check reported a confirmation, so both sides of
    // the hand-over are checked.
    EXPECT_EQ(child->wait().describe(), "exit code: 0");
}

TEST_F(HandOver, TheNewVersionExitsEarly) {
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", unix_now()}).has_value());
    auto child = start("exit:3");
    // The 20 seconds are only an upper limit. The exit of the child ends the wait with its own
    // error, which includes the exit status.
    EXPECT_EQ(wait_for_confirmation(updates, "0.5.0", *child, std::chrono::seconds(20)).error(),
              "the new version exited before starting up (exit code: 3)");
    // The status can still be asked for after wait_for_confirmation has seen the exit.
    EXPECT_EQ(child->wait().describe(), "exit code: 3");
}


TEST_F(HandOver, TheNewVersionHangsAndIsTerminated) {
    ASSERT_TRUE(write_pending(updates, {"0.5.0", "0.4.0", unix_now()}).has_value());
    auto child = start("hang");
    // The stub sleeps for 60 seconds, far past the limit of one second.
    EXPECT_EQ(wait_for_confirmation(updates, "0.5.0", *child, std::chrono::seconds(1)).error(),
              "the new version did not confirm its start within 1s");
    // try_wait does not block, so a status here shows that the child was already dead when
    // wait_for_confirmation returned. A caller can then roll back without the new program still
    // running.
    const auto status = child->try_wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->describe(), "killed by signal 9");
}

// A program that cannot be run is reported by start_process itself, not as a child that exits
// early.
TEST(StartProcess, AMissingProgram) {
    const std::vector<std::string> args;
    EXPECT_EQ(start_process("/nonexistent/program", args).error(), "No such file or directory");
}

}  // namespace
}  // namespace brimvale::update
