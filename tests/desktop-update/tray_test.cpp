// Closing the window into the tray, with the test as the panel on the program's session bus.
#include <gtest/gtest.h>

#include "desktop/ui_settings.h"
#include "fake_panel.h"
#include "installed_program.h"

namespace brimvale::desktop::testing {
namespace {

using namespace std::chrono_literals;
using console::testing::read_text;
using console::testing::write_text;

constexpr std::string_view k_notice = "Brimvale is still running in the tray. Right-click its icon to quit.";

std::string tooltip_title(const Variant& tooltip) {
    if (!tooltip) return "(none)";
    const gchar* title = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    return title;
}

class DesktopTray : public InstalledProgram {
protected:
    /// The program's icon once the panel has it.
    [[nodiscard]] std::optional<std::string> item() {
        std::optional<std::string> found;
        (void)eventually(60s, [&] { return (found = panel->wait_for_item(1)).has_value(); });
        return found;
    }
    void activate(const std::string& item) {
        ASSERT_TRUE(panel->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                g_variant_new("(ii)", 0, 0)));
    }

    std::unique_ptr<FakePanel> panel = FakePanel::start();
};

TEST_F(DesktopTray, TheFirstCloseAfterSetupExplainsTheTrayAndItsIconBringsTheWindowBack) {
    ASSERT_TRUE(panel);
    write_text(settings / "ui.json", R"({"keep_in_tray": true})");
    start();
    const auto icon = item();
    ASSERT_TRUE(icon) << program->err();
    // Linked, with the game and the current addon: setup is complete.
    ASSERT_TRUE(eventually(60s, [&] {
        return tooltip_title(panel->item_property(*icon, "ToolTip")) == "Brimvale Companion: syncing as Tester";
    })) << tooltip_title(panel->item_property(*icon, "ToolTip"));

    window->request_close();
    ASSERT_TRUE(map.wait_for("modal", "tray-notice", 30s)) << read_text(map.path());
    ASSERT_TRUE(map.wait_for("text", k_notice, 10s));
    ASSERT_TRUE(map.wait_for("primary", "OK", 10s));
    // A second close while the notice shows does not stack another.
    window->request_close();
    screenshot("tray-notice");
    EXPECT_TRUE(window->viewable());
    EXPECT_EQ(load_ui_settings(settings), (UiSettings{.keep_in_tray = true, .tray_notice_shown = false}));

    click("primary", "OK");
    EXPECT_TRUE(eventually(30s, [&] { return !window->viewable(); }));
    EXPECT_EQ(read_text(settings / "ui.json"), "{\n  \"keep_in_tray\": true,\n  \"tray_notice_shown\": true\n}");

    activate(*icon);
    EXPECT_TRUE(window->wait_viewable(30s));
    EXPECT_TRUE(map.wait_gone("modal", "tray-notice", 10s));

    // From now on a close hides the window without a word; the program runs on.
    window->request_close();
    EXPECT_TRUE(eventually(30s, [&] { return !window->viewable(); }));
    EXPECT_FALSE(program->wait_for(0ms));
    activate(*icon);
    EXPECT_TRUE(window->wait_viewable(30s));
}

}  // namespace
}  // namespace brimvale::desktop::testing
