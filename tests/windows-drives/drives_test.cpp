// Games on drives of every kind and on shares, in the Wine prefix that with-drives makes: E: is a
// removable drive, F: a network drive, G: a CD drive without its disc, and Wine serves the share
// \\server\share. E:, F: and the share start empty; each test makes the games it needs.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "app_fixture.h"
#include "base/path_text.h"
#include "companion/config.h"
#include "console-run/program.h"
#include "desktop/detection.h"
#include "platform/drives.h"
#include "platform/env.h"
#include "test_paths.h"
#include "view_rows.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using console::testing::ScratchDir;

/// A game folder with a "_retail_" flavour folder, removed again at the end of the test.
class Game {
public:
    explicit Game(std::string_view root) : m_root(base::path_from_utf8(root)) {
        fs::create_directories(m_root / "_retail_" / "Interface");
    }
    ~Game() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

private:
    fs::path m_root;
};

TEST(Drives, EveryDriveWhoseRootIsAFolderIsListedWhateverItsKind) {
    ASSERT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_REMOVABLE)) << "run under with-drives";
    ASSERT_EQ(GetDriveTypeW(L"F:\\"), static_cast<UINT>(DRIVE_REMOTE));
    std::string letters;
    for (const auto& drive : platform::existing_drive_roots(*platform::open_system_drive_map(platform::SystemEnvironment{}))) {
        letters += drive.letter;
        EXPECT_EQ(base::path_to_utf8(drive.root), fmt::format("{}:\\", drive.letter));
    }
    // The prefix's own C: and Z:; G: has no disc.
    EXPECT_EQ(letters, "CEFZ");
}

/// The "WoW:" lines of `status` run with `args` before it, and its error output.
struct Status {
    std::vector<std::string> wow_lines;
    std::string err;
    std::optional<std::string> saved_wow_dir;
};

Status status(const std::vector<std::string>& args) {
    const ScratchDir scratch;
    const fs::path config = scratch.path() / "settings";
    // A closed port: the update check fails at once and nothing else asks the service.
    std::vector<std::string> words{"--config-dir", base::path_to_utf8(config), "--url", "http://127.0.0.1:9"};
    words.insert(words.end(), args.begin(), args.end());
    words.emplace_back("status");
    const auto finished = console::testing::run_to_end(BRIMVALE_CONSOLE_EXE, words, scratch.path() / "status");
    EXPECT_EQ(finished.code, 0) << finished.err;
    Status result{.wow_lines = {}, .err = finished.err, .saved_wow_dir = companion::Config::load(config).wow_dir};
    std::size_t start = 0;
    for (std::size_t end; (end = finished.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = finished.out.substr(start, end - start);
        if (line.starts_with("WoW:")) result.wow_lines.push_back(line);
    }
    return result;
}

std::string found_line(std::string_view root) {
    return fmt::format("WoW:      _retail_ (retail) at {}\\_retail_: 0 SavedVariables file(s)", root);
}

TEST(ConsoleProgram, FindsGamesOnEveryDriveAndShareByTheScanAndByWowDir) {
    const Game removable("E:\\World of Warcraft");
    const Game network("F:\\Games\\World of Warcraft");
    const std::vector<std::string> scanned{found_line("E:\\World of Warcraft"),
                                           found_line("F:\\Games\\World of Warcraft")};
    EXPECT_EQ(status({}).wow_lines, scanned);

    // Where the scan does not look, each as a player types it; the folder is saved as written.
    struct Case {
        const char* wow_dir;
        const char* game;
        const char* root;
    };
    const Case cases[] = {
        {"E:\\Spiele\\WoW", "E:\\Spiele\\WoW", "E:\\Spiele\\WoW"},
        {"F:\\Shared\\WoW\\_retail_\\Interface", "F:\\Shared\\WoW", "F:\\Shared\\WoW"},
        {"\\\\server\\share\\World of Warcraft", "\\\\server\\share\\World of Warcraft",
         "\\\\server\\share\\World of Warcraft"},
        {"\\\\?\\E:\\Spiele\\WoW", "E:\\Spiele\\WoW", "\\\\?\\E:\\Spiele\\WoW"},
        {"\\\\?\\UNC\\server\\share\\World of Warcraft", "\\\\server\\share\\World of Warcraft",
         "\\\\?\\UNC\\server\\share\\World of Warcraft"},
    };
    for (const Case& c : cases) {
        const Game game(c.game);
        const Status found = status({"--wow-dir", c.wow_dir});
        std::vector<std::string> expected{found_line(c.root)};
        expected.insert(expected.end(), scanned.begin(), scanned.end());
        EXPECT_EQ(found.wow_lines, expected) << c.wow_dir;
        EXPECT_EQ(found.err, "") << c.wow_dir;
        EXPECT_EQ(found.saved_wow_dir, std::string(c.wow_dir));
    }
}

/// The wizard with the real detection behind it.
class PickedFolder : public desktop::testing::AppFixture {
protected:
    void SetUp() override {
        detector->run = [](const std::optional<fs::path>& wow_dir) { return desktop::detect_setup(wow_dir); };
    }
};

TEST_F(PickedFolder, OnARemovableOrNetworkDriveOrAShareLeadsToTheNextStep) {
    const char* const picked[] = {"E:\\Spiele\\WoW\\_retail_", "F:\\Shared\\WoW",
                                  "\\\\server\\share\\World of Warcraft"};
    for (const std::string_view pick : picked) {
        const std::string root(pick.substr(0, pick.find("\\_retail_")));
        const Game game(root);
        fs::remove(dir.path() / "companion.json");
        auto app = make();
        until_detected(*app);
        ASSERT_EQ(app->wizard().step, desktop::WizardStep::FindGame) << "no game before the pick";

        picks.push_back(base::path_from_utf8(pick));
        ui.click("Choose folder...");
        frame(*app);
        ASSERT_TRUE(frames_until(*app, [&] { return !app->detection().installs.empty(); })) << pick;
        EXPECT_EQ(base::path_to_utf8(app->detection().installs.front().root), root);
        const auto card = desktop::testing::rows(ui.within("card", 0));
        EXPECT_EQ(card.at(1), fmt::format("green {}  (Configured)", root));
        ui.click("Continue");
        frame(*app);
        EXPECT_EQ(app->wizard().step, desktop::WizardStep::InstallAddon) << pick;
    }
}

}  // namespace
}  // namespace brimvale
