/*
 * Sets up a throwaway install, sample game, settings folder and local service for each test, then
 * drives the installed program through its window. SetUp() prepares everything on disk but
 * launches nothing, so a test can still publish a release or change settings before it calls
 * start(). start() fills the window and widget map that click() and screenshot() depend on. The
 * remaining helpers read results back from screenshots, the install folder and the game.
 */
#include "installed_program.h"

#include <sys/stat.h>

#include <cstdio>

#include "companion/context.h"
#include "setup/bundle.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<Pixel> pixel_at(const VirtualDisplay& display, const fs::path& png, int x, int y) {
    // "0,0: (18,50,47)  #12322F  srgb(18,50,47)"
    const CommandResult result = run_command(
        display, {"convert", png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth",
                  "8", "txt:-"});
    // Searching for ": (" skips any text before the pixel's values; for the sample line above,
    // sscanf then yields r=18, g=50, b=47. The pattern stops before the closing bracket, so a
    // fourth channel would not make it fail.
    const auto open = result.out.find(": (");
    Pixel pixel;
    if (result.code != 0 || open == std::string::npos ||
        std::sscanf(result.out.c_str() + open, ": (%d,%d,%d", &pixel.r, &pixel.g, &pixel.b) != 3) {
        return std::nullopt;
    }
    return pixel;
}

void InstalledProgram::SetUp() {
    if (!instance_port_free()) GTEST_SKIP() << "the single-instance port is in use on this machine";
    fs::copy(sample_game(), game, fs::copy_options::recursive);
    auto addon = setup::install_addon(game / "_retail_", std::nullopt);
    ASSERT_TRUE(addon) << addon.error();
    fs::create_directories(install);
    // The program is large: a second name for it is enough, as the updater only renames files.
    std::error_code linked;
    fs::create_hard_link(BRIMVALE_EXE, install / "brimvale", linked);
    // Linking fails across file systems, for one; the copy then has an inode of its own, so the
    // stat below must come after either route.
    if (linked) fs::copy_file(BRIMVALE_EXE, install / "brimvale");
    ASSERT_EQ(::stat((install / "brimvale").c_str(), &installed_exe), 0);
    console::testing::write_text(install / "brimvale-companion", "old console");

    auto started = fake::FakeService::start();
    ASSERT_TRUE(started) << started.error();
    service = std::move(*started);
    service->add_token("desktop-token", "Tester");
    // start() passes only the settings folder on the command line, so the origin and game folder
    // are given here.
    auto context = companion::open_app_context({.config_dir = settings, .url = service->origin(), .wow_dir = game});
    ASSERT_TRUE(context) << context.error();
    auto store = companion::token_store(*context);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store->set("desktop-token"));
}

void InstalledProgram::TearDown() {
    std::error_code ignored;
    // TearDown also runs after a skipped or failed SetUp, when there may be no log; the error code
    // keeps that from throwing.
    fs::copy_file(settings / "app.log", shots / (name + ".app.log"), fs::copy_options::overwrite_existing, ignored);
}

void InstalledProgram::start() {
    program = start_on(display, install / "brimvale", {"--config-dir", settings.string()}, shots / name, map);
    window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    ASSERT_TRUE(map.wait_for("text", "Brimvale Companion", 60s)) << program->err();
}

void InstalledProgram::click(std::string_view kind, std::string_view label) {
    const auto widget = map.wait_for(kind, label, 30s);
    ASSERT_TRUE(widget) << kind << " " << label;
    window->click(*widget);
}

fs::path InstalledProgram::screenshot(std::string_view shot) const {
    const fs::path png = shots / (std::string(shot) + ".png");
    window->screenshot(png);
    return png;
}

bool InstalledProgram::has_installed_exe() const {
    struct stat now {};
    // Device and inode identify the file itself: one renamed away and back still matches, while a
    // new file with identical bytes does not.
    return ::stat((install / "brimvale").c_str(), &now) == 0 && now.st_dev == installed_exe.st_dev &&
           now.st_ino == installed_exe.st_ino;
}

std::string InstalledProgram::addon_toc() const {
    const fs::path toc = game / "_retail_" / "Interface" / "AddOns" / "Brimvale" / "Brimvale.toc";
    return setup::toc_version(console::testing::read_text(toc)).value_or("none");
}

}  // namespace brimvale::desktop::testing
