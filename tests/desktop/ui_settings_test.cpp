/*
 * Writes ui.json by hand or through save_ui_settings, then checks what load_ui_settings and the
 * raw bytes give back. Loading has no error result: text it does not accept and a missing file
 * both give the defaults. Saving does report errors, goes through ui.tmp, and sets an unreadable
 * old file aside before replacing it.
 */
#include "desktop/ui_settings.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "temp_dir.h"

namespace brimvale::desktop {
namespace {

using companion::testing::TempDir;

TEST(UiSettings, ReadsTheObjectOrTheArrayAndNothingElse) {
    // Each pair of flags is keep_in_tray, then tray_notice_shown, the same order as in the array
    // form. A missing flag is false and an unknown key is ignored, but a third array element, a
    // repeated key or a number for a flag drops the whole file.
    const std::vector<std::pair<std::string, UiSettings>> cases = {
        {R"({"keep_in_tray":true,"tray_notice_shown":true})", {true, true}},
        {R"({"keep_in_tray":true})", {true, false}},
        {R"({"tray_notice_shown":true,"other":[1,2]})", {false, true}},
        {R"([true])", {true, false}},
        {R"([false,true])", {false, true}},
        {R"([true,true,true])", {false, false}},
        {R"({"keep_in_tray":true,"keep_in_tray":true})", {false, false}},
        {R"({"keep_in_tray":1})", {false, false}},
        {R"({"keep_in_tray":true)", {false, false}},
        {R"(true)", {false, false}},
        {"", {false, false}},
    };
    for (const auto& [text, expected] : cases) {
        TempDir dir;
        // The unnamed stream is destroyed at the end of the statement, so the text is on disk
        // before the load.
        std::ofstream(dir.path() / "ui.json", std::ios::binary) << text;
        EXPECT_EQ(load_ui_settings(dir.path()), expected) << text;
    }
    TempDir empty;
    EXPECT_EQ(load_ui_settings(empty.path()), UiSettings{});
}

TEST(UiSettings, WritesThePrettyFormOverTheOldFile) {
    TempDir dir;
    // Longer than the new text, so writing over it without truncating would leave a tail behind.
    std::ofstream(dir.path() / "ui.json") << "old content that is longer than the new one, by far, really";
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = false}));
    EXPECT_EQ(base::read_file(dir.path() / "ui.json").value(),
              "{\n  \"keep_in_tray\": true,\n  \"tray_notice_shown\": false\n}");
    EXPECT_EQ(load_ui_settings(dir.path()), (UiSettings{true, false}));
}

TEST(UiSettings, AFailedWriteLeavesTheOldFileAndABrokenOneIsKept) {
    TempDir dir;
    const auto file = dir.path() / "ui.json";
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true}));
    const std::string before = base::read_file(file).value();
    // Something in the way of the temporary file: the write fails before it touches ui.json.
    std::filesystem::create_directories(dir.path() / "ui.tmp" / "in-the-way");
    const auto failed = save_ui_settings(dir.path(), {.tray_notice_shown = true});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("write " + (dir.path() / "ui.tmp").string() + ": ")) << failed.error();
    EXPECT_EQ(base::read_file(file).value(), before);
    std::filesystem::remove_all(dir.path() / "ui.tmp");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"keep_in_tray\": tru";
    // The text cut off above does not parse, so the save first keeps it as ui.json.broken and then
    // writes the new settings.
    ASSERT_TRUE(save_ui_settings(dir.path(), {.tray_notice_shown = true}));
    EXPECT_EQ(base::read_file(dir.path() / "ui.json.broken").value(), "{\"keep_in_tray\": tru");
    EXPECT_EQ(load_ui_settings(dir.path()), (UiSettings{.tray_notice_shown = true}));
    // The save does not succeed by creating a missing settings folder.
    EXPECT_FALSE(save_ui_settings(dir.path() / "missing", {}));
}

}  // namespace
}  // namespace brimvale::desktop
