// The addon refresh and its rollback where a file cannot be deleted or a folder left by an
// earlier refresh is a link: the addon folder ends as it was or as the package has it, never
// half of each, and nothing is written through a link.
#include "update/addon.h"

#include "common/links.h"
#include "common/stuck_file.h"
#include "common/swap_fault.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

using testing::Files;
using testing::files_below;

void write_files(const fs::path& dir, const Files& files) {
    for (const auto& [name, text] : files) write_text(dir / name, text);
}

// The entry a removal in listing order reaches after all the others.
fs::path listed_last(const fs::path& dir) {
    fs::path last;
    for (const auto& entry : fs::directory_iterator(dir)) last = entry.path();
    return last;
}

const Files k_installed = {{"AppMarker.lua", "installed marker"},
                           {"Brimvale.toc", "## Version: 0.4.0\n"},
                           {"Core.lua", "old core"},
                           {"Old.lua", "old"}};
const Files k_packaged = {{"Brimvale.toc", "## Version: 0.5.0\n"}, {"Core.lua", "new core"}, {"New.lua", "new"}};

TEST(AddonSwap, AFileThatCannotBeDeletedLosesNothing) {
    test::StuckFileArea area(BRIMVALE_SCRATCH_DIR);
    if (area.path().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << area.refusal();
    // Where one file cannot be deleted: the installed addon's, before the refresh; the refreshed
    // addon's, before the rollback (the game or an editor holding it).
    for (const bool stuck_before_refresh : {true, false}) {
        SCOPED_TRACE(stuck_before_refresh ? "installed file stuck" : "refreshed file stuck");
        const fs::path root = area.path() / (stuck_before_refresh ? "before" : "after");
        const fs::path addons = root / "AddOns";
        write_files(addons / "Brimvale", k_installed);
        write_files(root / "package", k_packaged);
        std::optional<test::StuckFile> stuck;
        if (stuck_before_refresh) stuck.emplace(listed_last(addons / "Brimvale"));

        const auto refreshed = update_addon(addons, root / "package", root / "backup");
        if (refreshed) {
            EXPECT_EQ(files_below(addons / "Brimvale"), (Files{{"AppMarker.lua", "installed marker"},
                                                               {"Brimvale.toc", "## Version: 0.5.0\n"},
                                                               {"Core.lua", "new core"},
                                                               {"New.lua", "new"}}));
            if (!stuck) stuck.emplace(listed_last(addons / "Brimvale"));
            ASSERT_EQ(stuck->failure(), "");
            const auto restored = restore_addon(*refreshed);
            EXPECT_TRUE(restored.has_value()) << restored.error();
        } else {
            EXPECT_TRUE(stuck_before_refresh) << refreshed.error();
        }
        EXPECT_EQ(files_below(addons / "Brimvale"), k_installed);
        EXPECT_FALSE(fs::exists(addons / "Brimvale.updating"));
    }
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A refresh whose swap fails or stops (killed) at each of its steps in turn: the next refresh
// puts an old addon left only aside back first, so that it is backed up and a rollback restores
// it, and deletes what was left beside the addon folder.
TEST(AddonSwap, ARefreshCutShortAtAnyStepOfItsSwapIsMadeGoodByTheNext) {
    const Files refreshed = {{"AppMarker.lua", "installed marker"},
                             {"Brimvale.toc", "## Version: 0.5.0\n"},
                             {"Core.lua", "new core"},
                             {"New.lua", "new"}};
    int cut_short = 0;
    for (const auto mode : {test::SwapFault::Mode::Fail, test::SwapFault::Mode::Stop}) {
        for (int at = 1;; ++at) {
            testing::TempDir temp;
            const fs::path addons = temp.path() / "AddOns";
            write_files(addons / "Brimvale", k_installed);
            write_files(temp.path() / "package", k_packaged);
            const auto [step, first] = test::cut_short(
                at, mode, [&] { return update_addon(addons, temp.path() / "package", temp.path() / "backup"); });
            if (step.empty()) break;  // every step has had its turn
            ++cut_short;
            SCOPED_TRACE((mode == test::SwapFault::Mode::Fail ? "failing from " : "stopped at ") + step);
            const bool new_in_place = step == "untag" || step == "remove";
            if (mode == test::SwapFault::Mode::Fail) {
                ASSERT_TRUE(first.has_value());
                EXPECT_EQ(first->has_value(), new_in_place);
                // Both last renames failed, and so did the restore's: the old folder waits aside.
                const bool aside = step == "move in";
                EXPECT_EQ(names_in(addons), std::set<std::string>{aside ? "Brimvale.old" : "Brimvale"});
            }

            const auto next = update_addon(addons, temp.path() / "package", temp.path() / "backup");
            ASSERT_TRUE(next.has_value()) << next.error();
            EXPECT_EQ(next->leftovers, std::vector<std::string>{});
            EXPECT_EQ(files_below(addons / "Brimvale"), refreshed);
            EXPECT_EQ(names_in(addons), std::set<std::string>{"Brimvale"});
            ASSERT_TRUE(restore_addon(*next));
            EXPECT_EQ(files_below(addons / "Brimvale"), new_in_place ? refreshed : k_installed);
            EXPECT_EQ(names_in(addons), std::set<std::string>{"Brimvale"});
        }
    }
    EXPECT_EQ(cut_short, 2 * 6);
}

// The refresh's staging folder left by an earlier refresh as a link to an addon author's folder.
TEST(AddonSwap, AStaleStagingFolderThatIsALinkIsNotWrittenThrough) {
    testing::TempDir temp;
    test::LinkMaker links;
    const fs::path addons = temp.path() / "AddOns";
    const fs::path author = temp.path() / "work" / "Brimvale";
    const Files authored = {{"Brimvale.toc", "## Version: 0.5.0-dev\n"}, {"Core.lua", "the author's core"}};
    write_files(addons / "Brimvale", k_installed);
    write_files(temp.path() / "package", k_packaged);
    write_files(author, authored);
    ASSERT_TRUE(links.folder(author, addons / "Brimvale.updating"));

    const auto refreshed = update_addon(addons, temp.path() / "package", temp.path() / "backup");
    EXPECT_EQ(files_below(author), authored);
    if (test::under_wine()) {
        // Wine opens a link as what it leads to, so the link cannot be given up.
        ASSERT_FALSE(refreshed.has_value());
        EXPECT_EQ(refreshed.error(),
                  fmt::format("{} is a link to another folder, which Brimvale leaves as it is. To update the addon "
                              "here, delete the link (the folder it leads to stays) and update again.",
                              (addons / "Brimvale.updating").string()));
        EXPECT_EQ(files_below(addons / "Brimvale"), k_installed);
        return;
    }
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_EQ(read_text(addons / "Brimvale" / "Core.lua"), "new core");
    EXPECT_FALSE(fs::exists(fs::symlink_status(addons / "Brimvale.updating")));
}

// A staging folder that cannot be removed, at a refresh and at a restore: each stops before it
// writes anything, and the addon folder stays as it is.
TEST(AddonSwap, AStagingFolderThatCannotBeRemovedStopsTheRefreshAndTheRestore) {
    test::StuckFileArea area(BRIMVALE_SCRATCH_DIR);
    if (area.path().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << area.refusal();
    const fs::path addons = area.path() / "AddOns";
    const fs::path staging = addons / "Brimvale.updating";
    write_files(addons / "Brimvale", k_installed);
    write_files(area.path() / "package", k_packaged);
    const auto refreshed = update_addon(addons, area.path() / "package", area.path() / "backup");
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    const Files new_addon = files_below(addons / "Brimvale");
    write_text(staging / "Stale.lua", "from a failed refresh");
    const test::StuckFile stuck(staging / "Stale.lua");
    ASSERT_EQ(stuck.failure(), "");
    const std::string error = fmt::format("remove {}: {}", staging.string(), test::stuck_file_text());

    const auto again = update_addon(addons, area.path() / "package", area.path() / "backup");
    EXPECT_EQ(files_below(addons / "Brimvale"), new_addon);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), error);
    const auto restored = restore_addon(*refreshed);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error(), error);
    EXPECT_EQ(files_below(addons / "Brimvale"), new_addon);
    EXPECT_EQ(files_below(staging), (Files{{"Stale.lua", "from a failed refresh"}}));
}

}  // namespace
}  // namespace brimvale::update
