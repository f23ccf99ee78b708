/*
 * Tests the steps between an app context and an update: looking for a newer release, building the
 * update context and starting the new program. The lookup asks a fake service in this process,
 * which serves a manifest made by manifest_for. The other tests need only a temporary folder. The
 * expected results rest on a running version of 0.4.0, so a version change must also touch the
 * case table and the expected running version.
 */
#include "companion/update_glue.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "companion/context.h"
#include "fake-service/fake_service.h"
#include "update/platform_names.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A release with the package of the system the tests run on.
std::string manifest_for(std::string_view version, std::string_view origin) {
    // Doubled braces come out as single ones in the JSON. Name and URL share version and suffix,
    // and 64 letters give the digest the length of a SHA-256 in hex.
    return fmt::format(
        R"({{"version":"{0}","files":[{{"name":"brimvale-{0}{3}","url":"{1}/downloads/brimvale-{0}{3}",)"
        R"("size":10,"sha256":"{2}"}}]}})",
        version, origin, std::string(64, 'a'), update::k_platform_names.package_suffix);
}

TEST(UpdateGlue, OnlyANewerReleaseIsAnUpdate) {
    auto service = fake::FakeService::start();
    ASSERT_TRUE(service.has_value()) << service.error();
    TempDir dir;
    auto context = open_app_context({.config_dir = dir.path(), .url = (*service)->origin()},
                                    std::make_shared<platform::MemoryCredentialStore>());
    ASSERT_TRUE(context.has_value()) << context.error();

    // value() throws on an error, so this also checks that a 404 counts as a successful lookup
    // without an update.
    EXPECT_EQ(check_for_update(*context).value(), std::nullopt);  // nothing published: 404
    struct Case {
        std::string_view version;
        bool newer;
    };
    // Against 0.4.0, only 0.4.1 is newer: an equal version is no update, and 0.4.0-beta ranks
    // below 0.4.0.
    for (const Case c : {Case{"0.4.0", false}, Case{"0.4.1", true}, Case{"0.4.0-beta", false}, Case{"0.3.9", false}}) {
        (*service)->set_download("latest.json", manifest_for(c.version, (*service)->origin()));
        const auto found = check_for_update(*context);
        ASSERT_TRUE(found.has_value()) << found.error();
        // The outer optional-like result tells whether the lookup worked, the inner one whether it
        // found an update.
        EXPECT_EQ(found->has_value(), c.newer) << c.version;
    }
}

TEST(UpdateGlue, ContextWithoutAnyGameHasNoTargets) {
    TempDir dir;
    // The game folder is named but not created, and no URL is given, which is why the default
    // origin is expected below.
    auto context = open_app_context({.config_dir = dir.path(), .wow_dir = dir.path() / "no-game"},
                                    std::make_shared<platform::MemoryCredentialStore>());
    ASSERT_TRUE(context.has_value());
    const auto update = update_context(*context, {});
    ASSERT_TRUE(update.has_value()) << update.error();
    EXPECT_TRUE(update->addon_targets.empty());
    EXPECT_EQ(update->running_version, "0.4.0");
    EXPECT_EQ(update->install_dir, running_exe_dir().value());
    EXPECT_EQ(update->origin, k_default_origin);
}

TEST(UpdateGlue, StartingAMissingProgramFailsAtOnce) {
    TempDir dir;
    const std::vector<std::string> args{"version"};
    const auto started = start_new_version(dir.path() / "missing", args, dir.path(), "0.4.1");
    ASSERT_FALSE(started.has_value());
    // Compares the start of the message only, leaving the system's reason open.
    EXPECT_TRUE(started.error().starts_with("cannot start " + (dir.path() / "missing").string() + ": "))
        << started.error();
}

TEST(UpdateGlue, AProgramThatNeverConfirmsIsEnded) {
    TempDir dir;
    const fs::path exe = dir.path() / "silent";
    // The temporary stream closes the file at the end of this statement; a file open for writing
    // cannot be executed. With exec, sleep takes over the shell's process, so no separate child is
    // left behind.
    std::ofstream(exe) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(exe, fs::perms::owner_all);
    const std::vector<std::string> args;
    // The limit of 300 ms lies far below the 30 s sleep, so the failure cannot come from the
    // program ending by itself.
    const auto started = start_new_version(exe, args, dir.path(), "0.4.1", std::chrono::milliseconds(300));
    ASSERT_FALSE(started.has_value());
}

}  // namespace
}  // namespace brimvale::companion
