#include "update/addon.h"
#include "update/context.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/markers.h"
#include "update/process.h"

#include "base/sha256.h"

#include "common/swap_fault.h"

#include "download_area.h"
#include "temp_dir.h"
#include "zip_writer.h"
#include "test_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::file_entry;
using testing::folder_entry;
using testing::read_text;
using testing::write_text;

class Install : public ::testing::Test {
protected:
    Install() {
        write_text(install / "brimvale", "old desktop");
        write_text(install / "brimvale-companion", "old console");
        install_addon("_retail_");
        // This flavor has an AddOns folder but no addon in it, so tests can tell targets that get
        // refreshed from those that are passed over.
        fs::create_directories(addons("_classic_"));
        // "_classic_" comes first. Tests that fail at the second target or index addon_targets
        // rely on this order.
        context.addon_targets = {{"_classic_", addons("_classic_")}, {"_retail_", addons("_retail_")}};
        fs::create_directories(updates);
    }
    ~Install() override {
        if (m_child) {
            m_child->terminate();
        }
    }

    [[nodiscard]] fs::path addons(const std::string& flavor) const {
        return temp.path() / "game" / flavor / "Interface" / "AddOns";
    }
    // Asks the production code for the folder because its name holds more than the flavor, and the
    // rest depends on the target.
    [[nodiscard]] fs::path backup_of(const std::string& flavor) const {
        return addon_backup_dir(context, {flavor, addons(flavor)});
    }
    void install_addon(const std::string& flavor) {
        write_text(addons(flavor) / "Brimvale" / "Brimvale.toc", "## Version: 0.4.0\n");
        write_text(addons(flavor) / "Brimvale" / "Old.lua", "old addon");
        write_text(addons(flavor) / "Brimvale" / "AppMarker.lua", "marker of " + flavor);
    }

    /// Publishes a release whose programs are the stand-in new version.
    Manifest publish(const std::string& version = "0.5.0") {
        // Kept in the fixture so that a test can compare the installed programs with it byte by
        // byte.
        stub = read_text(NEW_VERSION_STUB);
        const std::string zip = testing::build_zip(
            {file_entry("brimvale", stub), file_entry("brimvale-companion", stub), folder_entry("Brimvale"),
             file_entry("Brimvale/Brimvale.toc", "## Version: 0.5.0\n"), file_entry("Brimvale/Core.lua", "new core")});
        // The name is fixed to the Linux suffix, so the entry is found only in a build whose
        // package suffix is "-linux.zip".
        const std::string name = "brimvale-" + version + "-linux.zip";
        area.set("/downloads/" + version + "/" + name, 200, zip);
        Manifest manifest{version, "", "", "", {}};
        // Size and digest are taken from the archive itself, so a published release passes
        // verification unless the test alters the manifest.
        manifest.files.push_back({name, area.origin() + "/downloads/" + version + "/" + name, zip.size(),
                                  base::sha256_hex(zip)});
        return manifest;
    }

    /// Starts the installed desktop program as the given stand-in and waits for its confirmation.
    Relaunch relaunch(const std::string& mode, std::chrono::milliseconds timeout) {
        // The callback captures the fixture and must not outlive it. mode and timeout are copied,
        // as the callback runs after relaunch has returned.
        return [this, mode, timeout](const fs::path& dir) -> std::expected<void, std::string> {
            const std::vector<std::string> args = {updates.string(), "0.5.0", mode};
            auto child = start_process(dir / "brimvale", args);
            if (!child) {
                return std::unexpected(child.error());
            }
            // Stored before the wait, so the process stays owned by the fixture however the wait
            // ends and the destructor can stop it.
            m_child = std::move(*child);
            return wait_for_confirmation(updates, "0.5.0", *m_child, timeout);
        };
    }

    [[nodiscard]] std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::string text = read_text(settings / "app.log");
        std::size_t at = 0;
        while (at < text.size()) {
            const auto end = text.find('\n', at);
            // The prefix is 4 + 1 + 8 + 1 = 14 characters, which holds as long as the fixed clock
            // gives a four-digit number. Every line must also end in a newline, because the end
            // found here sets the next start.
            lines.push_back(text.substr(at + 14, end - at - 14));  // drops "1000 [update] "
            at = end + 1;
        }
        return lines;
    }

    // The missing Core.lua shows that the old addon folder replaced the new one and was not merged
    // into it. Neither marker file may remain, or a later start would find traces of an update
    // that did not happen.
    void expect_everything_restored() const {
        EXPECT_EQ(read_text(install / "brimvale"), "old desktop");
        EXPECT_EQ(read_text(install / "brimvale-companion"), "old console");
        EXPECT_EQ(read_text(addons("_retail_") / "Brimvale" / "Old.lua"), "old addon");
        EXPECT_FALSE(fs::exists(addons("_retail_") / "Brimvale" / "Core.lua"));
        EXPECT_FALSE(fs::exists(updates / "pending.json"));
        EXPECT_FALSE(fs::exists(updates / "confirmed.json"));
    }

    testing::TempDir temp;
    testing::DownloadArea area;
    fs::path settings = temp.path() / "settings";
    fs::path updates = settings / "updates";
    fs::path install = temp.path() / "install";
    // Built from area, updates and install, which therefore have to be declared above it.
    UpdateContext context{area.origin(), updates, install, {}, "0.4.0",
                          UpdateLog(settings, {}, [] { return std::uint64_t{1000}; })};
    std::string stub;

private:
    std::unique_ptr<ChildProcess> m_child;
};

TEST_F(Install, EndToEnd) {
    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("confirm", std::chrono::seconds(30)));
    ASSERT_TRUE(installed.has_value()) << installed.error();

    EXPECT_EQ(read_text(install / "brimvale"), stub);
    EXPECT_EQ(read_text(install / "brimvale-companion"), stub);
    // The previous programs stay beside the new ones under ".old" after a successful update; they
    // are removed at the next start.
    EXPECT_EQ(read_text(install / "brimvale.old"), "old desktop");
    EXPECT_EQ(read_text(install / "brimvale-companion.old"), "old console");
    const auto retail = addons("_retail_") / "Brimvale";
    EXPECT_EQ(read_text(retail / "Core.lua"), "new core");
    // The package has no marker of its own, so the installed one is carried over into the new
    // folder.
    EXPECT_EQ(read_text(retail / "AppMarker.lua"), "marker of _retail_");
    EXPECT_FALSE(fs::exists(retail / "Old.lua"));
    // A target without an addon gets none from install_update, although update_addon called
    // directly would install one there. It has no backup either.
    EXPECT_FALSE(fs::exists(addons("_classic_") / "Brimvale"));
    EXPECT_EQ(read_text(backup_of("_retail_") / "Brimvale" / "Old.lua"), "old addon");
    EXPECT_EQ(backup_of("_retail_").parent_path(), updates / "backup" / "0.4.0");
    // The flavor is followed by a part that keeps targets with the same flavor apart.
    EXPECT_TRUE(backup_of("_retail_").filename().string().starts_with("_retail_-"));
    EXPECT_FALSE(fs::exists(backup_of("_classic_")));
    EXPECT_FALSE(fs::exists(updates / "pending.json"));
    EXPECT_FALSE(fs::exists(updates / "confirmed.json"));

    const auto lines = log_lines();
    // Guards the access to the second last line below.
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), "installing v0.5.0 over v0.4.0");
    EXPECT_EQ(lines[lines.size() - 2], "relaunching");
    EXPECT_EQ(lines.back(), "v0.5.0 is running; v0.4.0 exits");
    EXPECT_NE(std::ranges::find(lines, fmt::format("updated the addon in {} (backup: {})", addons("_retail_").string(),
                                                   backup_of("_retail_").string())),
              lines.end());

    // The next start of the new version removes the previous programs.
    const auto report = startup_check(updates, install, "0.5.0", context.log);
    // The order is that of the names: '-' (0x2D) sorts before '.' (0x2E), so the companion comes
    // first.
    EXPECT_EQ(report.deleted, (std::vector<fs::path>{install / "brimvale-companion.old", install / "brimvale.old"}));
}

TEST_F(Install, ANewVersionThatDoesNotConfirmIsRolledBack) {
    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("hang", std::chrono::seconds(1)));
    ASSERT_FALSE(installed.has_value());
    const std::string timeout = "the new version did not confirm its start within 1s";
    EXPECT_EQ(installed.error(), "the update was rolled back: " + timeout);
    expect_everything_restored();
    const auto lines = log_lines();
    EXPECT_NE(std::ranges::find(lines, fmt::format("relaunch failed: {}; rolling back to v0.4.0", timeout)), lines.end());
    EXPECT_NE(std::ranges::find(lines, fmt::format("restored the previous addon in {}", addons("_retail_").string())),
              lines.end());
    // The outcome is the error alone: an echoing log must not print it a second time.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("the update was"); }),
              0);
}

TEST_F(Install, ANewVersionThatExitsIsRolledBack) {
    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("exit:3", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    // The wait notices that the process has ended and reports its exit code, without using up the
    // 30 seconds.
    EXPECT_EQ(installed.error(), "the update was rolled back: the new version exited before starting up (exit code: 3)");
    expect_everything_restored();
}

TEST_F(Install, TwoInstallsWithFlavourFoldersOfTheSameNameEachGetTheirOwnAddonBack) {
    // The path ends in the same "_retail_/Interface/AddOns" as the first install, so a backup
    // folder named by flavor alone would be shared. The second backup would then replace the
    // first, and both installs would get version 0.3.0 back.
    const fs::path second = temp.path() / "second-drive" / "_retail_" / "Interface" / "AddOns";
    write_text(second / "Brimvale" / "Brimvale.toc", "## Version: 0.3.0\n");
    write_text(second / "Brimvale" / "Old.lua", "old addon of the second install");
    context.addon_targets.push_back({"_retail_", second});
    // Index 0 is "_classic_", so 1 and 2 are the two "_retail_" targets.
    EXPECT_NE(addon_backup_dir(context, context.addon_targets[1]), addon_backup_dir(context, context.addon_targets[2]));

    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("exit:3", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    expect_everything_restored();
    EXPECT_EQ(read_text(second / "Brimvale" / "Old.lua"), "old addon of the second install");
    EXPECT_EQ(read_text(second / "Brimvale" / "Brimvale.toc"), "## Version: 0.3.0\n");
    EXPECT_EQ(read_text(addons("_retail_") / "Brimvale" / "Brimvale.toc"), "## Version: 0.4.0\n");
}

TEST_F(Install, ARollbackRestoresTheAddonsInTheReverseOrderOfTheirRefreshes) {
    // The same game twice, once through a link: its addon is refreshed twice, and the second
    // backup holds the addon that the first refresh installed.
    fs::create_directory_symlink(temp.path() / "game", temp.path() / "linked-game");
    const fs::path linked = temp.path() / "linked-game" / "_retail_" / "Interface" / "AddOns";
    // The first refresh backs up 0.4.0 and installs 0.5.0; the second, through the link, backs up
    // 0.5.0. Restoring in reverse puts back 0.5.0 and then 0.4.0, whereas the forward order would
    // end with 0.5.0.
    context.addon_targets.push_back({"_retail_", linked});
    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("exit:3", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    expect_everything_restored();
    EXPECT_EQ(read_text(addons("_retail_") / "Brimvale" / "Brimvale.toc"), "## Version: 0.4.0\n");
    const auto lines = log_lines();
    const auto restored_at = [&](const fs::path& dir) {
        // A line that is missing gives the number of lines as its position. The two comparisons
        // below together therefore prove the order and that both lines exist.
        return std::ranges::find(lines, fmt::format("restored the previous addon in {}", dir.string())) - lines.begin();
    };
    EXPECT_LT(restored_at(linked), restored_at(addons("_retail_")));
    EXPECT_LT(restored_at(addons("_retail_")), std::ssize(lines));
}

TEST_F(Install, AnAddonFolderThatIsALinkIsLeftAsItIsAndARollbackKeepsIt) {
    // An addon author's working copy, linked into the game in place of the addon folder.
    const fs::path work = temp.path() / "work" / "Brimvale";
    write_text(work / "Brimvale.toc", "## Version: 0.4.0-dev\n");
    write_text(work / "Core.lua", "the author's core");
    const fs::path linked = addons("_retail_") / "Brimvale";
    fs::remove_all(linked);
    fs::create_directory_symlink(work, linked);

    const auto installed = install_update(context, publish(), relaunch("exit:3", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    ASSERT_TRUE(fs::is_symlink(linked));
    // The rollback must leave the link itself in place and not a real folder with the same
    // content.
    EXPECT_EQ(fs::read_symlink(linked), work);
    EXPECT_EQ(read_text(work / "Brimvale.toc"), "## Version: 0.4.0-dev\n");
    EXPECT_EQ(read_text(work / "Core.lua"), "the author's core");
    // The link is the one entry left, so neither a half-made new folder nor one moved aside
    // remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(addons("_retail_")), fs::directory_iterator()), 1);
    const auto lines = log_lines();
    const std::string kept = fmt::format("left the addon in {} as it is: its folder is a link to another folder",
                                         addons("_retail_").string());
    EXPECT_NE(std::ranges::find(lines, kept), lines.end());
    const auto restored = [](const std::string& line) { return line.starts_with("restored the previous addon"); };
    // A target that was passed over has nothing to restore, so the rollback must not claim that it
    // did.
    EXPECT_EQ(std::ranges::count_if(lines, restored), 0);
}

TEST_F(Install, AFailureAtTheSecondAddonRestoresTheFirstAndWritesNoMarker) {
    // Gives the first target an addon, so that there is a finished refresh to undo when the second
    // one fails.
    install_addon("_classic_");
    // A file where the second target's backup folder must go.
    write_text(backup_of("_retail_"), "in the way");
    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("confirm", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    // The backup would go to "Brimvale" below a path that is a file, which the system reports as
    // "Not a directory".
    const std::string error = fmt::format("{}: Not a directory", (backup_of("_retail_") / "Brimvale").string());
    EXPECT_EQ(installed.error(), error);
    expect_everything_restored();
    EXPECT_EQ(read_text(addons("_classic_") / "Brimvale" / "Old.lua"), "old addon");
    EXPECT_FALSE(fs::exists(addons("_classic_") / "Brimvale" / "Core.lua"));
    const auto lines = log_lines();
    EXPECT_NE(std::ranges::find(lines, fmt::format("addon update failed in {}: {}; rolling back",
                                                   addons("_retail_").string(), error)),
              lines.end());
}

// An earlier refresh was killed between its two renames: the addon folder is missing and the
// old one waits aside. The next update puts it back, refreshes it and, rolled back, restores it.
TEST_F(Install, AnAddonThatACutShortSwapLeftAsideIsPutBackRefreshedAndRestored) {
    write_text(temp.path() / "earlier" / "Brimvale" / "Brimvale.toc", "## Version: 0.4.5\n");
    {
        // The stop leaves the disk as a killed process would: the old folder is already moved
        // aside and the new one not yet in place. The inner block ends the fault before
        // install_update swaps the same folder.
        test::SwapFault fault("move in", test::SwapFault::Mode::Stop);
        EXPECT_THROW(static_cast<void>(update_addon(addons("_retail_"), temp.path() / "earlier" / "Brimvale",
                                                    temp.path() / "earlier" / "backup")),
                     test::SwapStopped);
    }
    ASSERT_FALSE(fs::exists(addons("_retail_") / "Brimvale"));

    const auto manifest = publish();
    const auto installed = install_update(context, manifest, relaunch("exit:3", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    expect_everything_restored();
    // The backup holds the original addon, which shows that it was put back before the refresh and
    // not taken for missing.
    EXPECT_EQ(read_text(backup_of("_retail_") / "Brimvale" / "Old.lua"), "old addon");
    const auto lines = log_lines();
    const std::string retail = addons("_retail_").string();
    for (const std::string& line :
         {fmt::format("put back the addon in {} that an interrupted install or update had moved aside", retail),
          fmt::format("updated the addon in {} (backup: {})", retail, backup_of("_retail_").string()),
          fmt::format("restored the previous addon in {}", retail)}) {
        EXPECT_NE(std::ranges::find(lines, line), lines.end()) << line;
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(addons("_retail_"))) entries.push_back(entry.path().filename().string());
    // After the rollback nothing but the addon is left; the folder that waited aside is gone.
    EXPECT_EQ(entries, std::vector<std::string>{"Brimvale"});
}

TEST_F(Install, ABadDigestChangesNothing) {
    auto manifest = publish();
    // The size still matches, so the download completes and fails at the digest.
    manifest.files[0].sha256 = std::string(64, '0');
    const auto installed = install_update(context, manifest, relaunch("confirm", std::chrono::seconds(30)));
    ASSERT_FALSE(installed.has_value());
    EXPECT_TRUE(installed.error().starts_with("SHA-256 mismatch: expected 0000")) << installed.error();
    const auto lines = log_lines();
    // Exactly three lines: after the abort no unpacking, addon refresh or relaunch may be logged.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "installing v0.5.0 over v0.4.0");
    EXPECT_TRUE(lines[1].starts_with("downloading "));
    EXPECT_EQ(lines[2], "ABORT: " + installed.error() + "; the download was deleted and nothing was changed");
    EXPECT_EQ(read_text(install / "brimvale"), "old desktop");
}

TEST_F(Install, TheSameVersionIsRefusedSilently) {
    const auto manifest = publish("0.4.0");
    EXPECT_EQ(install_update(context, manifest, relaunch("confirm", std::chrono::seconds(30))).error(),
              "v0.4.0 is not newer than v0.4.0");
    // The version check comes before the first log line, so not even the log file is created.
    EXPECT_FALSE(fs::exists(settings / "app.log"));
}

}  // namespace
}  // namespace brimvale::update
