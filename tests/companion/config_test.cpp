/*
 * Checks how the settings record turns into JSON text and back, how it is kept in
 * `companion.json`, and which folder holds it. The first tests compare text and record directly;
 * later ones work in a temporary folder, where a test writes a file by hand, calls load, read or
 * save, and looks at what then stands under the `.json`, `.tmp` and `.broken` names. Most of the
 * folder tests point XDG_CONFIG_HOME at a temporary folder before resolving, so that the default
 * and legacy folders are looked for there. Each test that needs files makes its own folder, so
 * none depends on what another left behind.
 */
#include "companion/config.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/system_text.h"

#include "base/atomic_file.h"
#include "companion/outbox.h"
#include "companion/sync_state.h"
#include "temp_dir.h"

#ifndef _WIN32
#include "common/bounded_call.h"
#include "common/non_regular.h"
#endif

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Binary mode keeps line ends as given; text mode on Windows would turn `\n` into `\r\n`, and the
// file would no longer hold the bytes the test names. An existing file is replaced whole. The
// parent folder must exist already, since the stream makes none.
void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Seven fields and two braces make the nine lines. An empty list stays on one line, unset texts
// are null, and nothing follows the last brace, so a writer that adds a line end fails the exact
// comparison.
constexpr std::string_view k_default_file =
    "{\n"
    "  \"url\": null,\n"
    "  \"wow_dir\": null,\n"
    "  \"flavor_dirs\": [],\n"
    "  \"paused\": false,\n"
    "  \"combat_enabled\": false,\n"
    "  \"combat_idle_secs\": 0,\n"
    "  \"raw_logs_enabled\": false\n"
    "}";

TEST(Config, DefaultFileIsNineLinesExactly) {
    EXPECT_EQ(config_to_json(Config{}).value(), k_default_file);
}

TEST(Config, FullRecordWritesListsOneItemPerLine) {
    // Quotes and backslashes must come out escaped: `C:\Games\"W"` is written as
    // `C:\\Games\\\"W\"`. The 600 seconds are written unchanged although `combat_idle_time` turns
    // 600 into 120: the limit belongs to the use of the value, not to its storage.
    Config c;
    c.url = "https://example.test";
    c.wow_dir = "C:\\Games\\\"W\"";
    c.flavor_dirs = {"_x_", "Beta"};
    c.paused = true;
    c.combat_idle_secs = 600;
    EXPECT_EQ(config_to_json(c).value(),
              "{\n"
              "  \"url\": \"https://example.test\",\n"
              "  \"wow_dir\": \"C:\\\\Games\\\\\\\"W\\\"\",\n"
              "  \"flavor_dirs\": [\n"
              "    \"_x_\",\n"
              "    \"Beta\"\n"
              "  ],\n"
              "  \"paused\": true,\n"
              "  \"combat_enabled\": false,\n"
              "  \"combat_idle_secs\": 600,\n"
              "  \"raw_logs_enabled\": false\n"
              "}");
    EXPECT_EQ(parse_config(config_to_json(c).value()), c);
}

// The outcome is a whole record or nothing: one bad value refuses the text, and fields not given
// keep their defaults. Unknown keys are skipped even when repeated, while a known key given twice
// is refused even with equal values. Seconds must be a plain integer that is not negative: 5
// passes, while -1, 5.0, 5e0 and "5" do not. White space around the object is allowed, a byte
// order mark before it is not.
TEST(Config, ReadingRules) {
    Config paused;
    paused.paused = true;
    Config idle;
    idle.combat_idle_secs = 5;
    // A list without keys is read by position, in the order of the written file: the four values
    // given fill url, wow_dir (null, so unset), flavor_dirs and paused, and the three missing at
    // the end keep their defaults. An eighth value is refused.
    Config array_form;
    array_form.url = "https://a.test";
    array_form.flavor_dirs = {"x"};
    array_form.paused = true;
    struct Case {
        std::string_view text;
        std::optional<Config> expected;
    };
    const Case cases[] = {
        {R"({"paused": true})", paused},
        {R"({"combat_idle_secs": 5, "zzz": [1, {"a": null}]})", idle},
        {R"({"unknown": 1, "unknown": 2})", Config{}},
        {R"({})", Config{}},
        {" {\"paused\": true} \r\n\t", paused},
        {R"(["https://a.test", null, ["x"], true])", array_form},
        {R"([])", Config{}},
        {R"({"paused": true, "paused": true})", std::nullopt},
        {R"({"combat_idle_secs": -1})", std::nullopt},
        {R"({"combat_idle_secs": 5.0})", std::nullopt},
        {R"({"combat_idle_secs": 5e0})", std::nullopt},
        {R"({"combat_idle_secs": "5"})", std::nullopt},
        {R"({"paused": "true"})", std::nullopt},
        {R"({"paused": null})", std::nullopt},
        {R"({"flavor_dirs": null})", std::nullopt},
        {R"({"flavor_dirs": [1]})", std::nullopt},
        {R"({"url": 3})", std::nullopt},
        {R"({"paused": true} x)", std::nullopt},
        {R"([null, null, [], false, false, 0, false, 1])", std::nullopt},
        {R"("text")", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_config(c.text), c.expected) << c.text;
}

TEST(Config, LoadGivesDefaultsForMissingOrInvalidAndSaveDropsUnknownKeys) {
    TempDir dir;
    EXPECT_EQ(Config::load(dir.path()), Config{});
    write(dir.path() / "companion.json", R"({"paused": true, "extra": 1})");
    const Config loaded = Config::load(dir.path());
    EXPECT_TRUE(loaded.paused);
    ASSERT_TRUE(Config::save(dir.path(), loaded).has_value());
    EXPECT_EQ(base::read_file(dir.path() / "companion.json").value().find("extra"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "companion.tmp"));
    // The text breaks off inside `true`. The result must be the full defaults, not what the
    // previous load gave.
    write(dir.path() / "companion.json", "{\"paused\": tr");
    EXPECT_EQ(Config::load(dir.path()), Config{});
}

TEST(Config, BrokenFilesSayWhatBrokeThem) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Lines and columns count from 1, and a text that ends too early is reported one past its last
    // character: `  "paused": tru` has 15 characters, hence column 16. A wrong type points at the
    // first character of the value, a repeated key just past its colon (column 26, hence 27), and
    // a surplus value at that value.
    const Case cases[] = {
        {"{\n  \"paused\": tru", "EOF while parsing a value at line 2 column 16"},
        {R"({"paused": true, "paused": false})", "\"paused\" is given twice at line 1 column 27"},
        {R"({"combat_idle_secs": -1})", "\"combat_idle_secs\" has the wrong type at line 1 column 22"},
        {R"({"paused": true} x)", "trailing characters at line 1 column 18"},
        {R"("text")", "expected an object at line 1 column 1"},
        {R"([null, null, [], false, false, 0, false, 1])", "more than 7 values at line 1 column 42"},
        {"", "EOF while parsing a value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write(dir.path() / "companion.json", c.text);
        const auto read = Config::read(dir.path());
        // Defaults come back beside the reason, so a caller that ignores `broken` still has a
        // record to run with.
        EXPECT_EQ(read.value, Config{});
        ASSERT_TRUE(read.broken) << c.text;
        EXPECT_EQ(read.broken->path, dir.path() / "companion.json");
        EXPECT_EQ(read.broken->reason, c.reason) << c.text;
    }
}

// The limit itself is still accepted. The body has 16 bytes, so 1048560 spaces fill the file to
// exactly 1048576 and one more goes over. Trailing spaces are valid JSON, so size is all that
// differs between the two files.
TEST(Config, AFileOverOneMebibyteIsRefusedUnread) {
    TempDir dir;
    const std::string body = R"({"paused": true})";
    write(dir.path() / "companion.json", body + std::string(1024 * 1024 - body.size(), ' '));
    EXPECT_TRUE(Config::read(dir.path()).value.paused);
    write(dir.path() / "companion.json", body + std::string(1024 * 1024 - body.size() + 1, ' '));
    const auto read = Config::read(dir.path());
    EXPECT_FALSE(read.value.paused);
    ASSERT_TRUE(read.broken);
    EXPECT_EQ(read.broken->reason, "larger than 1048576 bytes");
}

TEST(Config, TheFirstSaveMovesABrokenFileAsideAndReadingNever) {
    TempDir dir;
    const fs::path file = dir.path() / "companion.json";
    const fs::path broken = dir.path() / "companion.json.broken";
    const std::string cut = "{\n  \"url\": \"https://mine.example.com\",\n  \"paused\": tru";
    write(file, cut);
    const auto read = Config::read(dir.path());
    ASSERT_TRUE(read.broken);
    EXPECT_EQ(read.broken->warning(), "warning: " + file.string() +
                                          " cannot be used (EOF while parsing a value at line 3 column 16); using defaults until "
                                          "it is fixed (the next save moves it to " + broken.string() + ")\n");
    // Reading must stay free of side effects however often it happens, so that the user can still
    // repair the file in place.
    for (int i = 0; i < 3; ++i) (void)Config::read(dir.path());
    EXPECT_EQ(base::read_file(file).value(), cut);
    EXPECT_FALSE(fs::exists(broken));

    // An older `.broken` file must not stop the move: the newly broken text takes its place and
    // the older one is lost.
    write(broken, "an older broken file");
    Config paused;
    paused.paused = true;
    ASSERT_TRUE(Config::save(dir.path(), paused).has_value());
    EXPECT_EQ(base::read_file(broken).value(), cut);
    EXPECT_EQ(Config::read(dir.path()).value, paused);
    // A good file is written over as ever, and so is a missing one.
    ASSERT_TRUE(Config::save(dir.path(), Config{}).has_value());
    // Still the cut text: had the good file been moved aside as well, its JSON would stand here.
    EXPECT_EQ(base::read_file(broken).value(), cut);
    // With both names cleared, a `.broken` file found after the next save could have come from
    // that save alone.
    fs::remove(broken);
    fs::remove(file);
    ASSERT_TRUE(Config::save(dir.path(), paused).has_value());
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_FALSE(Config::read(dir.path()).broken);
}

TEST(Config, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    Config c;
    c.paused = true;
    ASSERT_TRUE(Config::save(dir.path(), c).has_value());
    // A folder in the temporary file's place makes the write fail before any rename.
    fs::create_directories(dir.path() / "companion.tmp" / "x");
    const auto failed = Config::save(dir.path(), Config{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "write " + (dir.path() / "companion.tmp").string() + ": " + test::a_folder_text());
    // The record that failed to save had `paused` false, so true here shows that the old file was
    // left as it was.
    EXPECT_TRUE(Config::load(dir.path()).paused);

    Config bad;
    bad.wow_dir = "C:\\\xFF";
    EXPECT_FALSE(Config::save(dir.path(), bad).has_value());
}

#ifndef _WIN32
// Every save writes a temporary name created afresh and renames it: what held either name is
// never opened, so nothing waits and nothing it leads to is written. A settings file that the
// reading called broken is moved aside first; an outbox copy is written over.
TEST(SettingsFolder, SavesNeitherWaitForNorWriteThroughWhatIsNoRegularFile) {
    using Save = std::expected<void, std::string> (*)(const fs::path&);
    // `file` and `temp` are the two names that one save touches. Four saves, two names and three
    // kinds of obstacle give 24 runs, each in a folder of its own.
    struct Case {
        const char* file;
        const char* temp;
        const char* aside;  // where what held `file` goes; none: it is replaced
        Save save;
    };
    const Case cases[] = {
        {"companion.json", "companion.tmp", "companion.json.broken",
         [](const fs::path& d) { return Config::save(d, Config{}); }},
        {"sync-state.json", "sync-state.tmp", "sync-state.json.broken",
         [](const fs::path& d) { return SyncState::save(d, SyncState{}); }},
        {"outbox/last/k.json", "outbox/last/k.tmp", nullptr,
         [](const fs::path& d) { return write_last_copy(outbox_dir(d), "k", "{}"); }},
        {"outbox/5-state-k.json", "outbox/5-state-k.tmp", nullptr,
         [](const fs::path& d) {
             // The time is part of the file name: 5 milliseconds after the epoch give the `5` in
             // `5-state-k.json`. A change here must be made in the names of this row too.
             const auto written = write_outbox_copy(outbox_dir(d), "state", "k", "{}",
                                                    std::chrono::system_clock::time_point(std::chrono::milliseconds(5)));
             // `Save` carries no value, so what a successful copy returns is dropped and an error
             // is passed on.
             return written ? std::expected<void, std::string>() : std::unexpected(written.error());
         }},
    };
    for (const Case& c : cases) {
        for (const char* name : {c.file, c.temp}) {
            for (const test::NonRegular& kind : test::k_non_regular) {
                SCOPED_TRACE(std::string(name) + " as " + kind.what);
                TempDir dir;
                fs::create_directories((dir.path() / name).parent_path());
                kind.place(dir.path() / name);
                // Taken before the save, which may move or replace what stands here. Links are not
                // followed, so this is a pipe or a link, never the type of a link's target.
                const fs::file_type placed = test::own_type(dir.path() / name);
                // The save and the folder are captured by value, so the call refers to no local of
                // this loop.
                const auto saved = test::call_within(test::k_hang_limit, [save = c.save, folder = dir.path()] {
                    return save(folder);
                });
                // Two layers: the outer value says that the save returned in time, the inner one,
                // checked next, that it succeeded.
                ASSERT_TRUE(saved.has_value()) << "the save did not return";
                EXPECT_TRUE(saved->has_value());
                EXPECT_EQ(test::own_type(dir.path() / c.file), fs::file_type::regular);
                EXPECT_EQ(test::own_type(dir.path() / c.temp), fs::file_type::not_found);
                // This compares pointers, not text, which works because `name` is copied from
                // `c.file` or `c.temp` itself. With the obstacle at the temporary name there was
                // no settings file to move aside, so nothing is expected there.
                if (name == c.file && c.aside != nullptr) {
                    EXPECT_EQ(test::own_type(dir.path() / c.aside), placed);
                }
                // Of the three kinds, just the link to a pipe leaves a `.target`. It must still be
                // a pipe; a regular file there would mean that the save had replaced what the link
                // leads to.
                const fs::path led_to = (dir.path() / name).string() + ".target";
                if (fs::exists(led_to)) {
                    EXPECT_EQ(test::own_type(led_to), fs::file_type::fifo);
                }
            }
        }
    }
}
#endif

// Zero stands for 7 seconds, not for no wait; 5 is taken as it is, and 600 is cut to 120.
TEST(Config, IdleTime) {
    EXPECT_EQ(combat_idle_time(0), std::chrono::seconds(7));
    EXPECT_EQ(combat_idle_time(5), std::chrono::seconds(5));
    EXPECT_EQ(combat_idle_time(600), std::chrono::seconds(120));
}

// The legacy folder is present where the default lookup would find it, so its staying there shows
// that a given folder switches the move off.
TEST(ConfigDir, OverrideIsCreatedWithParentsAndNoMigration) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string().c_str());
    fs::create_directories(dir.path() / "Thistlemar");
    const auto resolved = resolve_config_dir(dir.path() / "a" / "b");
    EXPECT_EQ(resolved.value(), dir.path() / "a" / "b");
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
    EXPECT_TRUE(fs::exists(dir.path() / "Thistlemar"));
}

// The default folder follows XDG_CONFIG_HOME on Linux; on Windows it is the known folder of
// roaming application data (tests/platform).
#ifndef _WIN32
fs::perms access_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// Three cases: a folder made by the call gets 0700, a given folder that exists keeps its 0750, and
// the default folder is cut from 0705 to 0700.
TEST(ConfigDir, CreatedOrDefaultFoldersAreTheOwnersAlone) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    ASSERT_TRUE(resolve_config_dir(dir.path() / "new").has_value());
    EXPECT_EQ(access_of(dir.path() / "new"), fs::perms::owner_all);

    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(resolve_config_dir(shared).has_value());
    EXPECT_EQ(access_of(shared), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // The default folder is the program's own, so an older one made open is closed.
    fs::create_directories(dir.path() / "Brimvale");
    fs::permissions(dir.path() / "Brimvale", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(resolve_config_dir(std::nullopt).has_value());
    EXPECT_EQ(access_of(dir.path() / "Brimvale"), fs::perms::owner_all);
}

// The legacy folder is moved when it is a real folder and `Brimvale` does not exist yet. Otherwise
// it stays: an existing `Brimvale` is not merged with it, and a plain file or a link under the old
// name is left alone while a new `Brimvale` is made.
TEST(ConfigDir, LegacyFolder) {
    struct Case {
        bool brimvale_dir;
        enum { None, Folder, File, Link } legacy;
        bool legacy_remains;
        bool file_moved;
    };
    const Case cases[] = {
        {false, Case::None, false, false},
        {false, Case::Folder, false, true},
        {true, Case::Folder, true, false},
        {false, Case::File, true, false},
        {false, Case::Link, true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
        const fs::path legacy = dir.path() / "Thistlemar";
        if (c.brimvale_dir) fs::create_directories(dir.path() / "Brimvale");
        if (c.legacy == Case::Folder) {
            fs::create_directories(legacy);
            write(legacy / "companion.json", R"({"paused": true})");
        } else if (c.legacy == Case::File) {
            write(legacy, "x");
        } else if (c.legacy == Case::Link) {
            fs::create_directories(dir.path() / "elsewhere");
            fs::create_directory_symlink(dir.path() / "elsewhere", legacy);
        }
        const auto resolved = resolve_config_dir(std::nullopt);
        ASSERT_EQ(resolved.value(), dir.path() / "Brimvale");
        EXPECT_TRUE(fs::is_directory(dir.path() / "Brimvale"));
        // `symlink_status` asks about the name itself, so a link counts as remaining whatever it
        // leads to.
        EXPECT_EQ(fs::exists(fs::symlink_status(legacy)), c.legacy_remains);
        // `paused` is true in the legacy file and false by default, so reading true from the new
        // folder proves that the contents came along.
        EXPECT_EQ(Config::load(*resolved).paused, c.file_moved);
    }
}

TEST(ConfigDir, PlainFileInThePlaceOfTheFolderFails) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    write(dir.path() / "Brimvale", "x");
    const auto resolved = resolve_config_dir(std::nullopt);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "cannot create " + (dir.path() / "Brimvale").string() + ": Not a directory");
}

TEST(ConfigDir, NoRoamingFolder) {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    // The password database may still name a home; only check the wording when it does not.
    const auto resolved = resolve_config_dir(std::nullopt);
    if (!resolved) {
        EXPECT_EQ(resolved.error(), "no OS config folder");
    }
}
#endif

}  // namespace
}  // namespace brimvale::companion
