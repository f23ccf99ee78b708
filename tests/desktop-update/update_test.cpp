// The desktop program updating itself as a player sees it: the bar across the top of the window,
// a real package from the stand-in service, the swap, and the hand-over to the new version.
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "companion/context.h"
#include "installed_program.h"
#include "setup/bundle.h"
#include "update/auto_install.h"
#include "zip_writer.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::testing::read_text;
using console::testing::write_text;

constexpr std::string_view k_package = "/downloads/brimvale-0.5.0-linux.zip";
constexpr std::string_view k_installing = "Installing v0.5.0: downloading and verifying. Brimvale restarts when done.";
constexpr Pixel k_bar_fill{18, 50, 47};
constexpr Pixel k_panel_fill{14, 43, 41};

class DesktopUpdate : public InstalledProgram {
protected:
    void TearDown() override {
        ::unsetenv("BRIMVALE_STUB_EXIT");
        ::unsetenv("BRIMVALE_STUB_HOLD");
        InstalledProgram::TearDown();
    }

    /// Publishes 0.5.0: the stand-in for the new desktop program, a console program and the addon.
    void publish(std::string_view notes) {
        stub = read_text(DESKTOP_NEW_VERSION_STUB);
        const std::string zip = update::testing::build_zip({
            update::testing::file_entry("brimvale", stub),
            update::testing::file_entry("brimvale-companion", "new console"),
            update::testing::file_entry("Brimvale/Brimvale.toc", "## Title: Brimvale\n## Version: 0.5.0\n"),
        });
        service->set_download("brimvale-0.5.0-linux.zip", zip);
        service->set_download(
            "latest.json",
            fmt::format(R"({{"version":"0.5.0","date":"","notes":"{}","files":[{{"name":"brimvale-0.5.0-linux.zip",)"
                        R"("url":"{}{}","size":{},"sha256":"{}"}}]}})",
                        notes, service->origin(), k_package, zip.size(), base::sha256_hex(zip)));
    }
    void set_auto_install(bool on) { ASSERT_TRUE(update::save_auto_install(settings, on)); }
    [[nodiscard]] bool downloaded() const { return !service->requests_to(k_package).empty(); }
    [[nodiscard]] std::string log() const { return read_text(settings / "app.log"); }

    /// The new version took over: the old one ended with 0 and the new one got the port.
    void expect_handed_over() {
        EXPECT_EQ(program->wait_for(60s), 0) << program->err();
        EXPECT_TRUE(program->wait_for_out("brimvale 0.5.0 has the instance port\n", 30s)) << program->out();
        EXPECT_NE(program->out().find("brimvale 0.5.0 started with --after-update --config-dir " + settings.string() +
                                      "\n"),
                  std::string::npos)
            << program->out();
        EXPECT_EQ(fs::file_size(install / "brimvale"), stub.size());
        EXPECT_EQ(read_text(install / "brimvale-companion"), "new console");
        EXPECT_EQ(addon_toc(), "0.5.0");
        const auto confirmed = log().find("[update] v0.5.0 started after an update and confirmed it\n");
        EXPECT_NE(confirmed, std::string::npos) << log();
        EXPECT_GT(log().find("[update] v0.5.0 is running; v0.4.0 exits\n"), confirmed) << log();
    }
    /// The bar across the top has its own fill; the window below it the panel's.
    void expect_bar_fill(const fs::path& png, const Widget& headline) {
        EXPECT_EQ(pixel_at(display, png, 5, headline.y + headline.height / 2), k_bar_fill);
        EXPECT_EQ(pixel_at(display, png, 5, 300), k_panel_fill);
    }

    std::string stub;
};

TEST_F(DesktopUpdate, AutomaticInstallReplacesTheProgramWithoutAClick) {
    publish("");
    set_auto_install(true);
    // The new version confirms only when told, so that the installing bar can be looked at.
    const fs::path hold = scratch.path() / "confirm";
    ::setenv("BRIMVALE_STUB_HOLD", hold.c_str(), 1);
    start();
    const auto headline = map.wait_for("text", k_installing, 60s);
    ASSERT_TRUE(headline) << read_text(map.path());
    // On the spinner's line, beside it.
    EXPECT_GT(headline->x, 30);
    EXPECT_LT(headline->y, 20);
    EXPECT_TRUE(program->wait_for_out("brimvale 0.5.0 started with", 60s)) << log();
    expect_bar_fill(screenshot("installing"), *headline);
    EXPECT_FALSE(map.wait_for("primary", "Update to v0.5.0", 0ms));

    write_text(hold, "");
    expect_handed_over();
}

TEST_F(DesktopUpdate, WithoutAutomaticInstallsTheBarWaitsForTheClick) {
    // Long notes, as a release may have: they scroll within a third of the window.
    std::string notes = "Faster sync and fewer clicks.";
    for (int i = 0; i < 70; ++i) notes += fmt::format(" Change {} of this release, told in a few words.", i + 1);
    publish(notes);
    start();
    const auto headline = map.wait_for("text", "Brimvale v0.5.0 is available (you have v0.4.0)", 60s);
    ASSERT_TRUE(headline) << read_text(map.path());
    ASSERT_TRUE(map.wait_for("primary", "Update to v0.5.0", 10s));
    EXPECT_TRUE(map.wait_for("section", "What's new", 10s));
    // The section starts closed.
    EXPECT_FALSE(map.wait_for("text", notes, 0ms));
    expect_bar_fill(screenshot("available"), *headline);
    click("section", "What's new");
    EXPECT_TRUE(map.wait_for("text", notes, 10s));
    const auto box = map.wait_for("box", "", 10s);
    ASSERT_TRUE(box) << read_text(map.path());
    EXPECT_LE(box->height, 640 / 3 + 1);
    // The pointer still on the section: its highlight ends inside the bar's margin of 20.
    const auto section = map.wait_for("section", "What's new", 10s);
    ASSERT_TRUE(section);
    const fs::path open = screenshot("whats-new");
    EXPECT_NE(pixel_at(display, open, 300, section->y + section->height / 2), k_bar_fill) << "highlighted";
    EXPECT_EQ(pixel_at(display, open, 600 - 10, section->y + section->height / 2), k_bar_fill);

    // Turned on now, the setting waits for the next start: nothing downloads before the click.
    set_auto_install(true);
    EXPECT_FALSE(eventually(2s, [&] { return downloaded(); }));
    EXPECT_TRUE(has_installed_exe());

    click("primary", "Update to v0.5.0");
    EXPECT_TRUE(eventually(30s, [&] { return downloaded(); }));
    expect_handed_over();
}

TEST_F(DesktopUpdate, ANewVersionThatEndsBeforeConfirmingIsRolledBack) {
    publish("");
    set_auto_install(true);
    ::setenv("BRIMVALE_STUB_EXIT", "3", 1);
    start();
    const auto headline = map.wait_for("text", "The update did not install; you are still on this version.", 60s);
    ASSERT_TRUE(headline) << read_text(map.path()) << log();
    EXPECT_TRUE(map.wait_for(
        "text", "the update was rolled back: the new version exited before starting up (exit code: 3)", 10s))
        << read_text(map.path());
    expect_bar_fill(screenshot("failed"), *headline);

    // The old version runs on, with its files and the addon as they were.
    EXPECT_FALSE(program->wait_for(0ms));
    EXPECT_TRUE(window->viewable());
    EXPECT_TRUE(has_installed_exe());
    EXPECT_EQ(read_text(install / "brimvale-companion"), "old console");
    EXPECT_EQ(addon_toc(), setup::embedded_addon_version());
    EXPECT_NE(log().find("[update] relaunch failed: the new version exited before starting up (exit code: 3); "
                         "rolling back to v0.4.0\n"),
              std::string::npos)
        << log();
    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

TEST_F(DesktopUpdate, AnUnreachableServerIsLoggedAndShowsNoBar) {
    // A port where nothing listens any more.
    auto gone = fake::FakeService::start();
    ASSERT_TRUE(gone);
    const std::string dead = (*gone)->origin();
    gone->reset();
    auto context = companion::open_app_context({.config_dir = settings, .url = dead});
    ASSERT_TRUE(context) << context.error();
    set_auto_install(true);
    start();
    ASSERT_TRUE(eventually(60s, [&] {
        return log().find("[update] update check failed: latest.json: ") != std::string::npos;
    })) << log();
    // Nothing above the window's own heading, now or a few frames later.
    const auto heading = map.wait_for("text", "Brimvale Companion", 10s);
    ASSERT_TRUE(heading);
    const int top = heading->y;
    EXPECT_FALSE(eventually(2s, [&] {
        const auto now = map.wait_for("text", "Brimvale Companion", 0ms);
        return !now || now->y != top;
    }));
    EXPECT_EQ(top, 20);
    const fs::path png = screenshot("unreachable");
    EXPECT_EQ(pixel_at(display, png, 5, 5), k_panel_fill);
    EXPECT_FALSE(downloaded());
}

}  // namespace
}  // namespace brimvale::desktop::testing
