// The update command and the update notice, through the built console program.
#ifdef _WIN32
#include <windows.h>

#include "update/zip_writer.h"
#else
#include <signal.h>
#include <zip.h>
#endif

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "common/links.h"
#include "fake-service/fake_service.h"
#include "program.h"
#include "update/markers.h"
#include "update/platform_names.h"
#include "test_paths.h"

namespace brimvale::console {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_to_end;
using testing::write_text;

// Windows has no libzip here: its packages come from the tests' own ZIP writer.
#ifdef _WIN32
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<update::testing::ZipEntry> entries;
    for (const auto& [name, data] : files) {
        update::testing::ZipEntry entry = update::testing::file_entry(name, data);
        entry.deflate = true;
        entries.push_back(std::move(entry));
    }
    return update::testing::build_zip(entries);
}

// A null value deletes the variable here, so both platform versions of this helper take nullptr as
// "unset".
void set_variable(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }
#else
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
    // The archive is built in a memory buffer that starts empty and grows as libzip writes to it.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // zip_close() drops the archive's own reference to the source. Without this extra one the
    // buffer would be freed before its bytes are read back below.
    zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, nullptr);
    for (const auto& [name, data] : files) {
        // The last argument, 0, leaves the data with the caller: libzip keeps a pointer and reads
        // through it in zip_close(). The loop therefore binds by reference, since a copy of the
        // pair would be gone by then.
        zip_source_t* file = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    }
    // Only now are the entries compressed and written to the buffer, so its size can't be asked
    // for any earlier.
    zip_close(archive);
    zip_source_open(source);
    // The position at the end gives the size; the second seek goes back so that the read starts at
    // byte 0.
    zip_source_seek(source, 0, SEEK_END);
    const auto size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    // Gives up the reference taken by zip_source_keep(), which frees the buffer.
    zip_source_free(source);
    return bytes;
}

// The 1 makes setenv() replace a value that is already there.
void set_variable(const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); }
#endif

constexpr std::string_view k_console_exe = update::k_platform_names.console_exe;
constexpr std::string_view k_desktop_exe = update::k_platform_names.desktop_exe;

// Each test gets its own service, scratch folder and install. The install holds a copy of the
// built console program beside a text file in place of the desktop program, so an update can
// replace both while the built program stays unchanged for comparison.
class ConsoleUpdate : public ::testing::Test {
protected:
    ConsoleUpdate() {
        auto started = fake::FakeService::start();
        // GoogleTest's fatal assertions can't be used in a constructor, so a service that doesn't
        // start is reported by throwing.
        if (!started) throw std::runtime_error(started.error());
        service = std::move(*started);
        fs::create_directories(install);
        fs::copy_file(BRIMVALE_CONSOLE_EXE, install / k_console_exe);
        write_text(install / k_desktop_exe, "old desktop");
    }

    /// Publishes 0.5.0 with the stand-in console program.
    void publish() {
        // Kept in the fixture because tests later compare the installed program with it to tell
        // whether the update went in.
        stub = read_text(CLI_NEW_VERSION_STUB);
        const std::string zip = zip_of({{std::string(k_desktop_exe), "new desktop"}, {std::string(k_console_exe), stub},
                                        {"Brimvale/Brimvale.toc", "## Version: 0.5.0\n"}});
        const std::string name = fmt::format("brimvale-0.5.0{}", update::k_platform_names.package_suffix);
        service->set_download(name, zip);
        // Size and hash are taken from the very bytes being served, so the manifest matches the
        // package whatever the ZIP writer produces. Doubled braces are literal ones for fmt, and
        // {0} puts the package name both in "name" and at the end of the URL.
        service->set_download(
            "latest.json",
            fmt::format(R"({{"version":"0.5.0","date":"","notes":"","files":[{{"name":"{0}","url":"{1}/downloads/{0}",)"
                        R"("size":{2},"sha256":"{3}"}}]}})",
                        name, service->origin(), zip.size(), base::sha256_hex(zip)));
    }

    testing::Finished run(std::vector<std::string> args, const std::string& url,
                          const fs::path& game = {}) {
        // The common options follow the test's own words. Without a game folder the run gets
        // scratch/no-game, which is not created, hence the warning that no_game() spells out.
        args.insert(args.end(), {"--config-dir", settings.string(), "--url", url, "--wow-dir",
                                 (game.empty() ? scratch.path() / "no-game" : game).string()});
        // The counter gives each run a path of its own: run1, run2 and so on.
        return run_to_end(install / k_console_exe, args, scratch.path() / fmt::format("run{}", ++runs));
    }
    testing::Finished run(std::vector<std::string> args) { return run(std::move(args), service->origin()); }

    /// What every command that opens the settings says of the empty game folder the runs name.
    [[nodiscard]] std::string no_game() const {
        return "warning: no install found in " + (scratch.path() / "no-game").string() + "\n";
    }
    // The v0.4.0 here and in the expectations below is what the built program reports as its own
    // version, so they have to change along with it.
    [[nodiscard]] std::string notice() const {
        return fmt::format("Update available: v0.5.0 (you have v0.4.0). Download it at {}/download\n",
                           service->origin());
    }

    std::unique_ptr<fake::FakeService> service;
    // Must stay above install and settings: members are initialised in the order of declaration,
    // and both paths are built from this one.
    testing::ScratchDir scratch;
    fs::path install = scratch.path() / "install";
    fs::path settings = scratch.path() / "settings";
    std::string stub;
    int runs = 0;
};

TEST_F(ConsoleUpdate, CheckReportsAndInstallSwapsInTheNewProgram) {
    publish();
    // The option comes before the command here, while the timeout test passes "update", "--check";
    // both orders have to work.
    const auto checked = run({"--check", "update"});
    EXPECT_EQ(checked.code, 0) << checked.err;
    EXPECT_EQ(checked.out,
              "Update available: v0.5.0 (you have v0.4.0), released recently.\n"
              "Run `brimvale-companion update` to install it (or use Brimvale.exe).\n");
    // The check reports on standard output and the general notice still goes to standard error, so
    // the new version is announced in both.
    EXPECT_EQ(checked.err, no_game() + notice());
    // A check must leave the installed program as it was. This has to be tested before the real
    // update below replaces it.
    EXPECT_EQ(read_text(install / k_console_exe), read_text(BRIMVALE_CONSOLE_EXE));

    const auto updated = run({"update"});
    ASSERT_EQ(updated.code, 0) << updated.out << updated.err;
    EXPECT_EQ(updated.out,
              "Update available: v0.5.0 (you have v0.4.0), released recently.\n"
              "brimvale-companion 0.5.0\n"
              "Updated to v0.5.0. If Brimvale.exe is open, restart it to use the new version.\n");
    EXPECT_NE(updated.err.find("installing v0.5.0 over v0.4.0\n"), std::string::npos) << updated.err;
    EXPECT_NE(updated.err.find("relaunching\n"), std::string::npos) << updated.err;
    EXPECT_EQ(read_text(install / k_console_exe), stub);
    EXPECT_EQ(read_text(install / k_desktop_exe), "new desktop");
    EXPECT_NE(read_text(settings / "app.log").find("[update] update check (v0.4.0) against " + service->origin()),
              std::string::npos);
}

// A service that holds its reply, sends its headers a byte at a time or stalls in mid-body: each
// wait of the request may take what is left of the limit, never the whole limit again.
TEST_F(ConsoleUpdate, ACheckOfAServiceThatHoldsOrStallsItsReplyEndsAfterFifteenSeconds) {
    using namespace std::chrono_literals;
    // Leading spaces are valid JSON, so this is still an empty object, stretched to 100 + 2 = 102
    // bytes to leave enough body to trickle.
    const fake::Reply manifest = fake::Reply::json(200, std::string(100, ' ') + "{}");
    struct Case {
        std::string_view shape;
        fake::Reply reply;
        std::string_view curl_received;
    };
    // In the last case 28 bytes at 0.5 s apiece use up 14 s, leaving about 1 s of the limit for
    // the stall. In the second, 15 s is enough for only a few header bytes, so no body arrives and
    // curl counts 0 bytes.
    const Case cases[] = {
        {"held for 60 s", fake::Reply::json(200, "{}").after(60s), "0 bytes"},
        {"headers a byte every 2 s", manifest.head_trickled(2s), "0 bytes"},
        {"a body byte every 0.5 s for 14 s, then nothing", manifest.trickled(500ms).stalled_after(28),
         "28 out of 102 bytes"},
    };
    for (const Case& c : cases) {
        service->set_reply("GET", "/downloads/latest.json", c.reply);
        const auto began = std::chrono::steady_clock::now();
        const auto checked = run({"update", "--check"});
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(checked.code, 1) << c.shape;
        EXPECT_EQ(checked.out, "") << c.shape;
        // Fatal, because the substr() calls below skip this prefix and would throw if the text
        // were shorter than it.
        ASSERT_TRUE(checked.err.starts_with(no_game())) << c.shape << ": " << checked.err;
#ifdef _WIN32
        EXPECT_EQ(checked.err.substr(no_game().size()), "error: latest.json: the request took longer than 15000 ms\n")
            << c.shape;
#else
        // The pattern has to match the whole message and accepts 15000 to 15099 ms, as curl
        // reports the time that really passed.
        EXPECT_THAT(checked.err.substr(no_game().size()),
                    ::testing::MatchesRegex(fmt::format(
                        "error: latest\\.json: Operation timed out after 150[0-9][0-9] milliseconds with {} received\n",
                        c.curl_received)))
            << c.shape;
#endif
        // Within a second of the limit, and the program's start and end.
        EXPECT_GE(took, 15s) << c.shape;
        // If the stall were given a full limit of its own, the last case would end after about 14
        // + 15 = 29 s, far beyond this bound.
        EXPECT_LT(took, 18s) << c.shape;
    }
}

TEST_F(ConsoleUpdate, ANewProgramThatFailsRollsTheInstallBack) {
    publish();
    // Set in the test's own environment because the new program is started by the update command,
    // not by the test, and inherits the value through it. It is cleared right after the run so
    // that later tests don't see it.
    set_variable("BRIMVALE_STUB_EXIT", "1");
    const auto updated = run({"update"});
    set_variable("BRIMVALE_STUB_EXIT", nullptr);
    EXPECT_EQ(updated.code, 1);
    EXPECT_NE(updated.err.find(fmt::format("error: the update was rolled back: the new {} failed (exit code: 1)\n",
                                           k_console_exe)),
              std::string::npos)
        << updated.err;
    // Printed once, as the error, and not echoed from the update log before it.
    EXPECT_EQ(updated.err.find("the update was rolled back"), updated.err.find("error: the update") + 7) << updated.err;
    // Both programs have to return to their old content, although only the console one failed.
    EXPECT_EQ(read_text(install / k_console_exe), read_text(BRIMVALE_CONSOLE_EXE));
    EXPECT_EQ(read_text(install / k_desktop_exe), "old desktop");
}

TEST_F(ConsoleUpdate, AnAddonFolderThatIsALinkNeitherStopsTheUpdateNorIsWrittenThrough) {
    // An addon author's working copy, linked into the game.
    const fs::path work = scratch.path() / "work" / "Brimvale";
    write_text(work / "Brimvale.toc", "## Version: 0.4.0-dev\n");
    write_text(work / "Core.lua", "the author's core");
    const fs::path game = scratch.path() / "World of Warcraft";
    const fs::path addons = game / "_retail_" / "Interface" / "AddOns";
    fs::create_directories(addons);
    test::LinkMaker links;
    // Fatal, since with no link in place the rest would test an ordinary missing addon.
    ASSERT_TRUE(links.folder(work, addons / "Brimvale"));
    publish();

    const auto updated = run({"update"}, service->origin(), game);
    // Leaving the linked addon alone doesn't count as a failure: the programs are still updated
    // and the command exits with 0.
    ASSERT_EQ(updated.code, 0) << updated.out << updated.err;
    EXPECT_EQ(read_text(install / k_console_exe), stub);
    EXPECT_EQ(read_text(work / "Brimvale.toc"), "## Version: 0.4.0-dev\n");
    EXPECT_EQ(read_text(work / "Core.lua"), "the author's core");
    const std::string kept =
        fmt::format("left the addon in {} as it is: its folder is a link to another folder\n", addons.string());
    EXPECT_NE(updated.err.find(kept), std::string::npos) << updated.err;
    EXPECT_EQ(read_text(addons / "Brimvale" / "Brimvale.toc"), "## Version: 0.4.0-dev\n");
    // The link is the sole entry, so the update left no second copy or temporary folder beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(addons), fs::directory_iterator()), 1);
}

TEST_F(ConsoleUpdate, AStopWhileTheNewProgramIsAwaitedEndsTheCommandOnlyAtTheOutcome) {
    using namespace std::chrono_literals;
    publish();
    const std::string old_console = read_text(BRIMVALE_CONSOLE_EXE);
    struct Case {
        const char* stop;
        const char* exit;  // of the new program, after its confirmation
        int code;          // of the command
        // Whether the update stays installed; empty where either outcome is accepted and the log
        // decides.
        std::optional<bool> kept;
    };
#ifdef _WIN32
    // Ctrl+C reaches the new program too, which shares the console: on Windows it ends before it
    // confirms, under Wine it may go on.
    const Case cases[] = {{"Ctrl+C", "0", static_cast<int>(STATUS_CONTROL_C_EXIT), std::nullopt}};
#else
    // A command stopped by a signal exits with 128 plus its number: SIGINT is 2, giving 130, and
    // SIGHUP is 1, giving 129. One case ends in a confirmed update, the other in a rollback.
    const Case cases[] = {{"SIGINT", "0", 128 + SIGINT, true}, {"SIGHUP", "1", 128 + SIGHUP, false}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        // The case before may have updated the install and has written to app.log, so programs,
        // settings and game folder are all rebuilt; otherwise the log checks below could match old
        // lines.
        fs::remove_all(settings);
        fs::remove_all(install);
        fs::create_directories(install);
        fs::copy_file(BRIMVALE_CONSOLE_EXE, install / k_console_exe);
        write_text(install / k_desktop_exe, "old desktop");
        const fs::path game = scratch.path() / "World of Warcraft";
        const fs::path addon = game / "_retail_" / "Interface" / "AddOns" / "Brimvale";
        fs::remove_all(game);
        write_text(addon / "Brimvale.toc", "## Version: 0.4.0\n");
        // The new program starts up only once the stop has reached the command.
        const std::string go = (scratch.path() / fmt::format("go-{}", c.stop)).string();
        // The name differs by case because the file written for one case stays in the scratch
        // folder and would release the next case's program at once.
        set_variable("BRIMVALE_STUB_WAIT_FOR", go.c_str());
        set_variable("BRIMVALE_STUB_EXIT", c.exit);
        // Started directly instead of through run(), which returns only after the end, because the
        // stop has to arrive while the command is running.
        testing::Program command(install / k_console_exe,
                                 {"update", "--config-dir", settings.string(), "--url", service->origin(), "--wow-dir",
                                  game.string()},
                                 scratch.path() / fmt::format("stop-{}", c.stop), testing::Program::Console::Own);
        // The command got its copy of the environment when it started, so clearing the variables
        // here doesn't affect it.
        set_variable("BRIMVALE_STUB_WAIT_FOR", nullptr);
        set_variable("BRIMVALE_STUB_EXIT", nullptr);
        const auto began = std::chrono::steady_clock::now();
        // A stop sent before this line appears would hit an earlier stage of the update. After 60
        // s the loop gives up and the assertion below fails with the output so far.
        while (command.err().find("relaunching\n") == std::string::npos &&
               std::chrono::steady_clock::now() - began < 60s) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(command.err().find("relaunching\n"), std::string::npos) << command.err();
#ifdef _WIN32
        command.interrupt();
#else
        // Subtracting 128 turns the expected exit code back into the signal, such as 130 - 128 = 2
        // for SIGINT.
        ASSERT_EQ(::kill(static_cast<pid_t>(command.process()), c.code - 128), 0);
#endif
        // Gives the command time to take in the stop before the new program is let go; otherwise
        // the outcome could come first and the wait would go untested.
        std::this_thread::sleep_for(500ms);
        write_text(go, "");

        const auto code = command.wait_for(60s);
        ASSERT_TRUE(code.has_value()) << "the command did not end:\n" << command.err();
        EXPECT_EQ(*code, c.code) << command.err();
        EXPECT_NE(command.err().find("Stopping once the update is confirmed or rolled back.\n"), std::string::npos)
            << command.err();
        const std::string logged = read_text(settings / "app.log");
        // A fixed expectation wins; for Ctrl+C the log tells which way it went, and the checks
        // below then require files and output to agree with it.
        const bool kept = c.kept.value_or(logged.find("[update] v0.5.0 is running") != std::string::npos);
        EXPECT_NE(logged.find(kept ? "[update] v0.5.0 is running; v0.4.0 exits\n" : "; rolling back to v0.4.0\n"),
                  std::string::npos)
            << logged;
        // The record of an update in progress must be gone after either outcome.
        EXPECT_FALSE(fs::exists(update::updates_dir(settings) / "pending.json"));
        // Compared inside EXPECT_TRUE so that a mismatch prints the label and not the contents of
        // two programs.
        EXPECT_TRUE(read_text(install / k_console_exe) == (kept ? stub : old_console)) << "the console program";
        EXPECT_EQ(read_text(install / k_desktop_exe), kept ? "new desktop" : "old desktop");
        EXPECT_EQ(read_text(addon / "Brimvale.toc"), kept ? "## Version: 0.5.0\n" : "## Version: 0.4.0\n");
        EXPECT_EQ(command.out().find("Updated to v0.5.0.") != std::string::npos, kept) << command.out();
    }
}

TEST_F(ConsoleUpdate, NoticeOnEveryCommandButHelpAndVersionFromADayOldCache) {
    publish();
    // help and version have to run first, while no check is cached: a notice or a request from
    // either would show up here. version does open the settings, hence its warning.
    const auto help = run({"help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    const auto version = run({"version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.err, no_game());
    EXPECT_TRUE(service->requests_to("/downloads/latest.json").empty());

    const auto first = run({"config"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, no_game() + notice());
    EXPECT_EQ(service->requests_to("/downloads/latest.json").size(), 1U);

    // Within the day the cache answers, even with nothing published any more.
    service->set_reply("GET", "/downloads/latest.json", fake::Reply::empty(404));
    const auto cached = run({"pause"});
    EXPECT_EQ(cached.code, 0) << cached.err;
    EXPECT_EQ(cached.err, no_game() + notice());
    // Still 1: the notice came from the cache, and the 404 was never fetched.
    EXPECT_EQ(service->requests_to("/downloads/latest.json").size(), 1U);

    // Another origin asks again: it has nothing, which is cached for that origin.
    auto other = fake::FakeService::start();
    ASSERT_TRUE(other.has_value());
    const auto elsewhere = run({"config"}, (*other)->origin());
    EXPECT_EQ(elsewhere.code, 0);
    EXPECT_EQ(elsewhere.err, no_game());
    EXPECT_EQ((*other)->requests_to("/downloads/latest.json").size(), 1U);
    // The first ten characters are exactly {"origin": so the file begins with the origin that its
    // answer belongs to.
    EXPECT_EQ(read_text(settings / "update-check.json").substr(0, 10), R"({"origin":)");
    EXPECT_NE(read_text(settings / "update-check.json").find((*other)->origin()), std::string::npos);
}

TEST_F(ConsoleUpdate, AFailingCommandStillShowsTheNotice) {
    publish();
    // No flavour folder: install-addon fails after the notice had its chance.
    const auto failed = run({"install-addon"});
    EXPECT_EQ(failed.code, 1);
    // The order matters: the notice is written before the command's own error.
    EXPECT_EQ(failed.err, no_game() + notice() + "error: no World of Warcraft install found in " +
                              (scratch.path() / "no-game").string() + "\n");
}

}  // namespace
}  // namespace brimvale::console
