#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake-service/fake_service.h"
#include "harness.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {

/// An opaque colour as a screenshot holds it.
struct Pixel {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
/// The pixel at (x, y) of a PNG; none when it cannot be read.
[[nodiscard]] std::optional<Pixel> pixel_at(const VirtualDisplay& display, const std::filesystem::path& png, int x,
                                            int y);

/// The desktop program copied into an install folder of its own, linked and set up as a player
/// would have it: the sample game with the carried addon, the stand-in service's origin in the
/// throwaway settings folder and its token in the keyring. Each test gets a private display.
class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override;
    /// Keeps the update log beside the screenshots, for a failure to be looked into.
    void TearDown() override;

    /// Starts the installed program with "--config-dir" and waits for its window.
    void start();
    /// Clicks the widget once it is drawn.
    void click(std::string_view kind, std::string_view label);
    /// A screenshot into the test's folder; its path.
    std::filesystem::path screenshot(std::string_view name) const;
    /// The install folder still holds the program file it was set up with.
    [[nodiscard]] bool has_installed_exe() const;
    /// The version line of the addon's table of contents in the game.
    [[nodiscard]] std::string addon_toc() const;

    const std::filesystem::path shots = std::filesystem::path(BRIMVALE_TEST_DIR) / "screenshots";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    console::testing::ScratchDir scratch;
    std::filesystem::path settings = scratch.path() / "settings";
    std::filesystem::path game = scratch.path() / "World of Warcraft";
    std::filesystem::path install = scratch.path() / "install";
    struct stat installed_exe {};
    std::unique_ptr<fake::FakeService> service;
    VirtualDisplay display;
    WidgetMap map{shots / (name + ".widgets")};
    std::unique_ptr<Program> program;
    std::optional<Window> window;
};

}  // namespace brimvale::desktop::testing
