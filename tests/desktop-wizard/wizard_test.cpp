// The setup wizard clicked through on the real program's window, against the stand-in service in
// this process, with a copy of the sample game folder and a browser that approves the code.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake-service/fake_service.h"
#include "harness.h"
#include "setup/bundle.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::testing::read_text;
using console::testing::ScratchDir;
using console::testing::write_text;

constexpr std::string_view k_picker_title = "Where is World of Warcraft installed?";

class WizardOnTheWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!instance_port_free()) GTEST_SKIP() << "the single-instance port is in use on this machine";
        fs::create_directories(bin);
        fs::create_directories(home);
        fs::copy(sample_game(), game, fs::copy_options::recursive);
        auto started = fake::FakeService::start();
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        fake::DeviceScript script;
        script.wait_for_visit = true;
        script.interval = 1;
        service->set_device_script(script);

        // The browser: it notes the page and visits it, which approves the code.
        const fs::path opener = bin / "xdg-open";
        write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() +
                               "'\nexec curl -fsS -o /dev/null \"$1\"\n");
        fs::permissions(opener, fs::perms::owner_all);
        // The program inherits this environment: a home of its own (where the picker opens, and
        // where no game is found), the browser first on the path, GTK without the desktop's
        // accessibility bus or settings daemon, and no game folder named from outside.
        ::setenv("HOME", home.c_str(), 1);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        for (const char* name : {"BRIMVALE_WOW_DIR", "THISTLEMAR_WOW_DIR", "WINEPREFIX", "WAYLAND_DISPLAY"}) {
            ::unsetenv(name);
        }
    }

    /// Waits for the widget: in view, else looked for from the top of the window down, pass
    /// after pass, since it may show above the view as well as below it (a slow machine draws it
    /// only after the first passes).
    [[nodiscard]] std::optional<Widget> find(std::string_view kind, std::string_view label,
                                             std::chrono::milliseconds timeout = 30s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        if (auto widget = map.wait_for(kind, label, 1s)) return widget;
        while (std::chrono::steady_clock::now() < until) {
            to_top();
            for (int step = 0; step < 8 && std::chrono::steady_clock::now() < until; ++step) {
                if (auto widget = map.wait_for(kind, label, 500ms)) return widget;
                window->scroll(300, 400, 3);
            }
        }
        return std::nullopt;
    }
    void click(std::string_view kind, std::string_view label) {
        const auto widget = find(kind, label);
        ASSERT_TRUE(widget) << kind << " " << label << "\n" << program->err();
        window->click(*widget);
    }
    void to_top() const { window->scroll(300, 400, -20); }
    void shot(std::string_view name) const { window->screenshot(shots / (std::string(name) + ".png")); }
    [[nodiscard]] int count(std::string_view kind, std::string_view label) const {
        const auto widgets = map.read();
        return static_cast<int>(std::ranges::count_if(
            widgets, [&](const Widget& widget) { return widget.kind == kind && widget.label == label; }));
    }

    /// Starts the program with the game folder in its settings, as a first start after the
    /// console program set it would; its output goes to `name`.out and .err.
    void start_with_the_game_set(std::string_view name) {
        write_text(settings / "companion.json", fmt::format(R"({{"wow_dir": "{}"}})", game.string()));
        program = start_on(display, BRIMVALE_EXE, {"--config-dir", settings.string(), "--url", service->origin()},
                           shots / name, map);
        window = Window::find(display, k_program_title, 60s);
        ASSERT_TRUE(window) << program->err();
    }

    /// Chooses `folder` in the picker (it opens in the home that holds it), again while the
    /// picker stays open; whether it closed.
    [[nodiscard]] bool choose_in_picker(const fs::path& folder) {
        const auto picker = Window::find(display, k_picker_title, 30s);
        if (!picker) return false;
        picker->screenshot(shots / "1-find-game-picker.png");
        for (int attempt = 0; attempt < 5; ++attempt) {
            picker->focus();
            (void)run_command(display, {"sh", "-c", gtk_chooser_keys(folder.filename().string())});
            if (eventually(3s, [&] { return Window::count(display, k_picker_title) == 0; })) return true;
        }
        return false;
    }

    /// A later capture of the first character in the saved variables, as the game writes at logout.
    void save_character_change(std::string_view money_before, std::string_view money_after) {
        const fs::path saved = game / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
        std::string text = read_text(saved);
        const std::string money = fmt::format(R"(["money"] = {},)", money_before);
        const std::string captured = R"(["capturedAt"] = )";
        ASSERT_NE(text.find(money), std::string::npos);
        const std::size_t at = text.find(captured);
        ASSERT_NE(at, std::string::npos);
        text.replace(text.find(money), money.size(), fmt::format(R"(["money"] = {},)", money_after));
        const std::size_t end = text.find(',', at);
        text.replace(at, end - at, captured + std::to_string(std::time(nullptr) + ++saves));
        write_text(saved, text);
    }
    /// The drawn dot row that starts with `prefix`, scrolled to at the top.
    [[nodiscard]] std::optional<Widget> dot_starting(std::string_view prefix) {
        std::optional<Widget> found;
        (void)eventually(30s, [&] {
            to_top();
            for (const Widget& widget : map.read()) {
                if (widget.kind == "dot" && widget.label.starts_with(prefix)) found = widget;
            }
            return found.has_value();
        });
        return found;
    }
    int saves = 0;

    // Screenshots stay beside the test, to be looked at.
    const fs::path shots = fs::path(BRIMVALE_TEST_DIR) / "screenshots";
    ScratchDir scratch;
    fs::path home = scratch.path() / "home";
    fs::path bin = scratch.path() / "bin";
    fs::path settings = scratch.path() / "settings";
    fs::path game = home / "World of Warcraft";
    fs::path opened = scratch.path() / "opened.txt";
    std::unique_ptr<fake::FakeService> service;
    VirtualDisplay display;
    // One map a test: the tests run side by side.
    WidgetMap map{shots / fmt::format("{}.widgets", ::testing::UnitTest::GetInstance()->current_test_info()->name())};
    std::unique_ptr<Program> program;
    std::optional<Window> window;
};

TEST_F(WizardOnTheWindow, FromNoGameToTheStatusScreenWithAnUpload) {
    program = start_on(display, BRIMVALE_EXE, {"--config-dir", settings.string(), "--url", service->origin()},
                       shots / "wizard", map);
    window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    const std::string version = setup::embedded_addon_version();

    // 1: no game where the program looks; the picker finds it.
    ASSERT_TRUE(find("text", "Not found yet. We checked the Wine prefix and the game folder variable.", 60s))
        << program->err();
    shot("1-find-game");
    click("button", "Choose folder...");
    ASSERT_TRUE(choose_in_picker(game)) << "the picker did not take the folder\n" << program->err();
    ASSERT_TRUE(find("dot", game.string() + "  (Configured)")) << program->err();
    EXPECT_TRUE(find("text", "      _retail_  ·  retail"));
    shot("1-find-game-found");
    click("primary", "Continue");

    // 2: the addon goes into the flavour folder.
    ASSERT_TRUE(find("dot", "_retail_: not installed"));
    shot("2-install-addon");
    click("primary", "Install / update");
    ASSERT_TRUE(find("dot", "_retail_: installed, version " + version));
    EXPECT_TRUE(find("text", "_retail_: installed Brimvale " + version));
    EXPECT_TRUE(fs::exists(game / "_retail_" / "Interface" / "AddOns" / "Brimvale" / "AppMarker.lua"));
    shot("2-install-addon-done");
    click("primary", "Continue");

    // 3: the browser approves the code; the sync worker then finds the account.
    click("section", "Advanced: server URL");
    ASSERT_TRUE(find("field", "server-url"));
    // The pointer on the open section, whose highlight stays inside the card's margin.
    shot("3-link-advanced");
    // Enter in the field saves it, as "Save" does.
    click("field", "server-url");
    window->key("Return");
    ASSERT_TRUE(find("dot", "Saved: " + service->origin())) << program->err();
    shot("3-link-start");
    click("primary", "Link in browser");
    // The code shows until the next poll, a second later: photographed when caught.
    if (map.wait_for("text", "Waiting for approval...", 5s)) shot("3-link-waiting");
    ASSERT_TRUE(find("dot", "Linked as Tester", 60s)) << program->err();
    EXPECT_EQ(read_text(opened), service->origin() + "/link?code=BRIM-0001\n");
    const fs::path marker = game / "_retail_" / "Interface" / "AddOns" / "Brimvale" / "AppMarker.lua";
    EXPECT_NE(read_text(marker).find("Tester"), std::string::npos) << read_text(marker);
    shot("3-link");
    click("primary", "Continue");

    // 4: the sample's combat log has advanced logging on.
    ASSERT_TRUE(find("dot", "Advanced Combat Logging: on"));
    to_top();
    ASSERT_TRUE(map.wait_for("text", "Combat logging", 10s));
    shot("4-combat-logging");
    click("primary", "Continue");

    // 5: ready, and on from the keyboard: Tab shows the focus on the one button, Enter clicks it.
    ASSERT_TRUE(find("text", "Ready"));
    window->key("Tab");
    ASSERT_TRUE(map.wait_for("focus", "Go to status", 10s)) << read_text(map.path());
    shot("5-ready");
    window->key("Return");

    // The status screen; the sample's two characters went up once linked, and a saved change
    // of the first shows as a new row.
    to_top();
    ASSERT_TRUE(find("dot", "Linked as Tester"));
    shot("6-status");
    ASSERT_TRUE(eventually(30s, [&] { return service->uploads("/api/companion/state").size() >= 2; }));
    // The actions are in view at the window's first size, above the cards.
    EXPECT_TRUE(map.wait_for("primary", "Open Brimvale", 5s));
    EXPECT_TRUE(map.wait_for("button", "Run setup again", 5s));
    const auto rows_of_first = [&] {
        // The rows are at the foot of the screen; counted once the view has stopped moving, since
        // a frame drawn halfway down shows the heading above only some of them.
        window->scroll(300, 400, 20);
        if (!map.wait_for("text", "Last uploads", 5s)) return -1;
        // The program draws a frame at least once a second: the same map longer than that is
        // the view at rest.
        std::string before;
        std::string now = read_text(map.path());
        for (int look = 0; look < 10 && now != before; ++look) {
            std::this_thread::sleep_for(1200ms);
            before = std::exchange(now, read_text(map.path()));
        }
        return count("dot", "Aelwen-Silver Hand");
    };
    ASSERT_TRUE(find("text", "Last uploads"));
    const int rows = rows_of_first();
    ASSERT_GE(rows, 1);
    save_character_change("123456", "987654");
    ASSERT_TRUE(eventually(30s, [&] { return rows_of_first() == rows + 1; })) << program->err();
    shot("6-status-uploads");

    // The service refuses the next upload: no row for it, and the problem shows until an upload
    // goes through.
    service->queue_reply("POST", "/api/companion/state", fake::Reply::json(500, R"({"error":"unavailable"})"));
    save_character_change("987654", "987655");
    const auto problem = dot_starting("upload failed: ");
    ASSERT_TRUE(problem) << read_text(map.path());
    EXPECT_NE(problem->label.find("Aelwen"), std::string::npos) << problem->label;
    shot("7-status-upload-failed");
    EXPECT_EQ(rows_of_first(), rows + 1);
    save_character_change("987655", "987656");
    ASSERT_TRUE(eventually(30s, [&] { return rows_of_first() == rows + 2; })) << program->err();
    to_top();
    EXPECT_TRUE(eventually(10s, [&] {
        const auto widgets = map.read();
        return std::ranges::none_of(widgets, [](const Widget& w) { return w.label.starts_with("upload failed: "); });
    }));

    // Unlink asks first; then the account is gone and the addon's marker says so.
    to_top();
    click("button", "Unlink");
    ASSERT_TRUE(map.wait_for("modal", "unlink-question", 10s)) << read_text(map.path());
    shot("8-unlink-question");
    click("primary", "Unlink");
    ASSERT_TRUE(find("dot", "Not linked", 30s)) << program->err();
    EXPECT_NE(read_text(marker).find("linked = false"), std::string::npos) << read_text(marker);
    EXPECT_EQ(count("button", "Unlink"), 0);
    shot("8-unlinked");

    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

TEST_F(WizardOnTheWindow, EnterTwiceOnTheKeyboardGoesForwardAndThenToTheNextStepsMainActionNotBack) {
    // The game in the settings and the addon current, not linked: the wizard opens at the link.
    ASSERT_TRUE(setup::install_addon(game / "_retail_", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(start_with_the_game_set("enter-twice"));
    // Again when a click came while the layout moved (the link check's row appearing above).
    const bool back = eventually(60s, [&] {
        const auto button = find("button", "Back");
        if (button) window->click(*button);
        return map.wait_for("primary", "Install / update", 5s).has_value();
    });
    ASSERT_TRUE(back) << read_text(map.path()) << program->err();

    // Tab to "Continue" of the addon step, then Enter twice.
    for (int tabs = 0; tabs < 6 && !map.wait_for("focus", "Continue", 1s); ++tabs) window->key("Tab");
    ASSERT_TRUE(map.wait_for("focus", "Continue", 1s)) << read_text(map.path());
    window->key("Return");
    ASSERT_TRUE(map.wait_for("primary", "Link in browser", 10s)) << read_text(map.path());
    EXPECT_TRUE(map.wait_for("focus", "Link in browser", 10s)) << read_text(map.path());
    shot("enter-twice-link-step");
    window->key("Return");
    EXPECT_TRUE(eventually(30s, [&] { return fs::exists(opened); })) << "the second Enter did not start the link";
    EXPECT_TRUE(map.wait_gone("primary", "Install / update", 1s)) << "the second Enter went back";
    shot("enter-twice-linking");

    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

TEST_F(WizardOnTheWindow, EnterOnTheAddonStepInstallsOnceAndThenGoesOn) {
    // The game in the settings without the addon, not linked: the wizard opens at the addon step.
    ASSERT_NO_FATAL_FAILURE(start_with_the_game_set("enter-addon"));
    const std::string version = setup::embedded_addon_version();
    ASSERT_TRUE(find("dot", "_retail_: not installed", 60s)) << read_text(map.path()) << program->err();
    window->focus();
    window->key("Return");
    ASSERT_TRUE(find("dot", "_retail_: installed, version " + version)) << read_text(map.path()) << program->err();
    EXPECT_TRUE(map.wait_for("text", "_retail_: installed Brimvale " + version, 5s)) << read_text(map.path());
    shot("enter-addon-installed");

    // Installed: Enter now goes on to the link step, and installs nothing again.
    window->key("Return");
    EXPECT_TRUE(map.wait_for("primary", "Link in browser", 10s)) << read_text(map.path());
    EXPECT_FALSE(map.wait_for("text", fmt::format("_retail_: installed Brimvale {} (was {})", version, version), 1s))
        << "the second Enter installed the addon again";
    shot("enter-addon-link-step");

    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

TEST_F(WizardOnTheWindow, OpenedOnTheAddonStepItShowsTheFocusOnItsMainAction) {
    // The game in the settings without the addon: the wizard opens at the addon step.
    ASSERT_NO_FATAL_FAILURE(start_with_the_game_set("focus-at-start"));
    ASSERT_TRUE(find("dot", "_retail_: not installed", 60s)) << "opening: " << read_text(map.path()) << program->err();
    EXPECT_TRUE(map.wait_for("focus", "Install / update", 10s)) << "focus at start: " << read_text(map.path());
    shot("focus-at-start");

    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

TEST_F(WizardOnTheWindow, OnTheCombatStepSpaceTogglesTheClickedBoxAndEnterGoesOn) {
    // The game in the settings and the addon current, not linked: the wizard opens at the link.
    ASSERT_TRUE(setup::install_addon(game / "_retail_", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(start_with_the_game_set("combat-keys"));
    click("primary", "Link in browser");
    ASSERT_TRUE(find("dot", "Linked as Tester", 60s)) << "linking: " << program->err();
    click("primary", "Continue");
    constexpr std::string_view box = "Analyze my pulls (upload a ~2 KB summary after each pull)";
    ASSERT_TRUE(find("checkbox", box)) << "combat step: " << read_text(map.path());
    const auto saved = [&](bool on) {
        return eventually(10s, [&] {
            return read_text(settings / "companion.json").find(fmt::format(R"("combat_enabled": {})", on)) !=
                   std::string::npos;
        });
    };
    // The box shows what the sync worker read back from the settings, a pass after each change.
    const auto shown = [&](bool on) {
        return on ? map.wait_for("ticked", box, 10s).has_value() : map.wait_gone("ticked", box, 10s);
    };
    const bool was = count("ticked", box) == 1;

    click("checkbox", box);
    ASSERT_TRUE(saved(!was)) << "the click: " << read_text(settings / "companion.json");
    ASSERT_TRUE(shown(!was)) << "the click: " << read_text(map.path());
    window->key("space");
    ASSERT_TRUE(saved(was)) << "Space: " << read_text(settings / "companion.json");
    ASSERT_TRUE(shown(was)) << "Space: " << read_text(map.path());
    shot("combat-keys-space");
    // Tab moves on from the box, Shift+Tab back to it; Enter there still goes on.
    window->key("Tab");
    ASSERT_TRUE(map.wait_for("focus", "Back", 10s)) << "Tab: " << read_text(map.path());
    // As a quick hand types it: Shift lets go before Tab does.
    (void)run_command(display, {"xdotool", "keydown", "--delay", "0", "shift+Tab", "keyup", "--delay", "0", "shift"});
    std::this_thread::sleep_for(200ms);
    (void)run_command(display, {"xdotool", "keyup", "Tab"});
    ASSERT_TRUE(map.wait_for("focus", box, 10s)) << "shift+Tab: " << read_text(map.path());
    window->key("Return");
    EXPECT_TRUE(map.wait_for("primary", "Go to status", 10s)) << "Enter: " << read_text(map.path());
    EXPECT_TRUE(saved(was)) << "Enter toggled the box: " << read_text(settings / "companion.json");
    shot("combat-keys-enter");

    window->request_close();
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
}

}  // namespace
}  // namespace brimvale::desktop::testing
