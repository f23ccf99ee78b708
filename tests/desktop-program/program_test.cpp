// The desktop program as a person meets it: its window on a display, one instance per user, and
// its end when the window is closed, against the stand-in service in this process.
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "companion/context.h"
#include "companion/outbox.h"
#include "fake-service/fake_service.h"
#include "fake_panel.h"
#include "harness.h"
#include "setup/bundle.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::testing::read_text;
using console::testing::run_to_end;
using console::testing::read_text;
using console::testing::write_text;
using console::testing::ScratchDir;

constexpr std::string_view k_token = "desktop-token";

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!instance_port_free()) GTEST_SKIP() << "the single-instance port is in use on this machine";
        fs::copy(sample_game(), game, fs::copy_options::recursive);
        ASSERT_NO_FATAL_FAILURE(serve());
        // Linked as the console program would have left it: the origin and game folder in the
        // settings, the token in the keyring.
        auto context = companion::open_app_context({.config_dir = settings, .url = service->origin(), .wow_dir = game});
        ASSERT_TRUE(context) << context.error();
        auto store = companion::token_store(*context);
        ASSERT_TRUE(store) << store.error();
        ASSERT_TRUE(store->set(k_token));
    }

    /// Starts the stand-in service (on `port`, or one the system picks), which knows the token.
    void serve(int port = 0) {
        fake::ServiceOptions options;
        options.port = port;
        auto started = fake::FakeService::start(options);
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        service->set_observer([this](const fake::RecordedRequest& request, int) {
            std::lock_guard lock(mutex);
            requests.push_back(request.method + " " + request.path);
        });
        service->add_token(std::string(k_token), "Tester");
    }
    [[nodiscard]] bool served(std::string_view request) {
        return eventually(30s, [&] {
            std::lock_guard lock(mutex);
            return std::ranges::find(requests, request) != requests.end();
        });
    }
    [[nodiscard]] std::vector<std::string> args() const { return {"--config-dir", settings.string()}; }
    /// A second start: it must find the first, have it show its window and end with 0.
    void start_again(std::string_view name) {
        const auto second = run_to_end(BRIMVALE_EXE, args(), shots / name);
        EXPECT_EQ(second.code, 0) << second.err;
        EXPECT_EQ(Window::count(display, k_program_title), 1);
    }

    const fs::path shots = fs::path(BRIMVALE_TEST_DIR) / "screenshots";
    ScratchDir scratch;
    fs::path settings = scratch.path() / "settings";
    fs::path game = scratch.path() / "World of Warcraft";
    std::mutex mutex;
    std::vector<std::string> requests;
    std::unique_ptr<fake::FakeService> service;
    VirtualDisplay display;
    // One list per test: tests run side by side.
    WidgetMap map{shots / fmt::format("{}.widgets", ::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(DesktopProgram, KeepsOneInstanceWhoseWindowASecondStartShowsAndEndsWhenClosed) {
    auto first = start_on(display, BRIMVALE_EXE, args(), shots / "program", map);
    const auto window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << first->err();
    ASSERT_TRUE(map.wait_for("text", "Brimvale Companion", 60s)) << first->err();
    // The sync worker checks the link with the stored token and sends the sample's characters.
    EXPECT_TRUE(served("GET /api/companion/me"));
    EXPECT_TRUE(served("POST /api/companion/state"));
    window->screenshot(shots / "program.png");

    window->unmap();
    ASSERT_FALSE(window->viewable());
    start_again("second-while-hidden");
    EXPECT_TRUE(window->wait_viewable(10s));
    EXPECT_TRUE(eventually(10s, [&] { return window->focused(); }));
    window->screenshot(shots / "program-shown.png");

    window->minimise();
    ASSERT_FALSE(window->viewable());
    start_again("second-while-minimised");
    EXPECT_TRUE(window->wait_viewable(10s));

    window->request_close();
    EXPECT_EQ(first->wait_for(30s), 0) << first->err();
}

TEST_F(DesktopProgram, StartsInQuickSuccessionGiveOneProgramWithOneWindow) {
    for (const std::chrono::milliseconds gap : {300ms, 1000ms, 2000ms}) {
        SCOPED_TRACE(gap.count());
        auto first = start_on(display, BRIMVALE_EXE, args(), shots / "quick-first", map);
        std::this_thread::sleep_for(gap);
        // Most often before the first has its window; on a slow machine even before it has the
        // port. Either way one of the two hands over to the other and ends.
        auto second = std::make_unique<Program>(BRIMVALE_EXE, args(), shots / "quick-second");
        std::optional<int> ended;
        Program* running = nullptr;
        (void)eventually(60s, [&] {
            if ((ended = first->wait_for(0ms))) running = second.get();
            if (!ended && (ended = second->wait_for(0ms))) running = first.get();
            return ended.has_value();
        });
        ASSERT_EQ(ended, 0) << first->err() << second->err();
        const auto window = Window::find(display, k_program_title, 60s);
        ASSERT_TRUE(window) << running->err();
        EXPECT_TRUE(window->wait_viewable(30s));
        ASSERT_TRUE(map.wait_for("text", "Brimvale Companion", 60s)) << running->err();
        EXPECT_EQ(Window::count(display, k_program_title), 1);
        EXPECT_EQ(running->wait_for(1s), std::nullopt);
        window->request_close();
        EXPECT_EQ(running->wait_for(30s), 0) << running->err();
    }
}

TEST_F(DesktopProgram, ALinkedPlayerStartingOfflineGetsTheStatusScreenAndCloseKeepsItInTheTray) {
    const auto panel = FakePanel::start();
    ASSERT_NE(panel, nullptr);
    write_text(settings / "ui.json", R"({"keep_in_tray": true, "tray_notice_shown": true})");
    const auto installed = setup::install_addon(game / "_retail_", std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
    // A login before the network is up: nothing answers on the service's port.
    service.reset();
    auto program = start_on(display, BRIMVALE_EXE, args(), shots / "offline", map);
    const auto window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    // The status screen; else what the window shows instead.
    ASSERT_TRUE(map.wait_for("checkbox", "Sync on", 60s)) << program->err() << read_text(map.path());
    const auto widgets = map.read();
    EXPECT_TRUE(std::ranges::any_of(widgets, [](const Widget& widget) {
        return widget.kind == "dot" && widget.label.starts_with("server: network error");
    }));
    EXPECT_FALSE(map.wait_for("", "Link in browser", 1s));
    window->screenshot(shots / "offline.png");
    ASSERT_TRUE(panel->wait_for_item(1));

    window->request_close();
    EXPECT_TRUE(eventually(10s, [&] { return !window->viewable(); }));
    EXPECT_EQ(program->wait_for(2s), std::nullopt) << "closing ended the program";
    program->stop();
}

TEST_F(DesktopProgram, AStartIntoTheTrayShowsTheWindowOnlyWhenNoPanelTakesTheIcon) {
    std::vector<std::string> tray_args = args();
    tray_args.emplace_back("--tray");
    // Watched from the start: a window that flashes up and hides again is seen.
    const auto never_viewable = [&](const Window& window, std::chrono::seconds span) {
        return !eventually(span, [&] { return window.viewable(); });
    };
    {
        auto program = start_on(display, BRIMVALE_EXE, tray_args, shots / "tray-no-panel", map);
        const auto window = Window::find(display, k_program_title, 60s);
        ASSERT_TRUE(window) << program->err();
        EXPECT_TRUE(never_viewable(*window, 8s));
        // 10 s after the program came up, which on a loaded machine is well after its window.
        EXPECT_TRUE(window->wait_viewable(60s)) << "no panel came, yet the window stayed hidden";
        program->stop();
    }
    // The panel comes up a few seconds after the program, as it often does at login.
    auto program = start_on(display, BRIMVALE_EXE, tray_args, shots / "tray-late-panel", map);
    const auto window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    EXPECT_TRUE(never_viewable(*window, 3s));
    const auto panel = FakePanel::start();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->wait_for_item(1));
    EXPECT_TRUE(never_viewable(*window, 12s));
    program->stop();
}

TEST_F(DesktopProgram, WhileTheServiceIsAwayTheScreenSaysSoWithoutARowAndOnItsReturnTheUploadGoesThrough) {
    const auto drawn = [&](std::string_view kind, std::string_view prefix) {
        return std::ranges::count_if(
            map.read(), [&](const Widget& widget) { return widget.kind == kind && widget.label.starts_with(prefix); });
    };
    const auto rows = [&] { return drawn("text", "character state · "); };
    const auto problems = [&] { return drawn("dot", "server: ") + drawn("dot", "upload failed: "); };
    const auto installed = setup::install_addon(game / "_retail_", std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
    auto program = start_on(display, BRIMVALE_EXE, args(), shots / "service-back", map);
    const auto window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    ASSERT_TRUE(map.wait_for("checkbox", "Sync on", 60s)) << program->err();  // the status screen
    // Large enough to show "Last uploads" below the settings, where the first sync lists the
    // sample's two characters, and the problem lines above them.
    (void)run_command(display, {"xdotool", "windowsize", std::to_string(window->id()), "1000", "760"});
    ASSERT_TRUE(eventually(60s, [&] { return rows() == 2; })) << program->err();
    window->screenshot(shots / "service-up.png");

    const int port = service->port();
    service.reset();
    const fs::path saved = game / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
    std::string text = read_text(saved);
    const auto money = text.find("[\"money\"] = 123456,");
    ASSERT_NE(money, std::string::npos);
    text.replace(money, std::string_view("[\"money\"] = 123456").size(), "[\"money\"] = 654321");
    write_text(saved, text);
    // The upload fails: one line, that the service cannot be reached, and no row for a copy the
    // service never had, for as long as the service is away (well short of the minutely sync,
    // whose time runs meanwhile).
    ASSERT_TRUE(eventually(30s, [&] { return drawn("dot", "server: network error") == 1; })) << program->err();
    EXPECT_EQ(problems(), 1) << read_text(map.path());
    EXPECT_EQ(rows(), 2);
    window->screenshot(shots / "service-down.png");
    EXPECT_FALSE(eventually(10s, [&] { return problems() != 1 || rows() != 2; })) << read_text(map.path());

    // Back on the same port: the line goes within seconds, the failed upload shows in its place,
    // and the next minutely sync sends the change again.
    ASSERT_NO_FATAL_FAILURE(serve(port));
    EXPECT_TRUE(eventually(10s, [&] { return drawn("dot", "server: ") == 0; })) << read_text(map.path());
    EXPECT_EQ(drawn("dot", "upload failed: "), 1) << read_text(map.path());
    window->screenshot(shots / "service-returned.png");
    EXPECT_TRUE(eventually(90s, [&] { return rows() == 3; })) << program->err();
    EXPECT_EQ(problems(), 0);
    const auto uploads = service->uploads("/api/companion/state");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads.front().find("\"money\":654321"), std::string::npos);
    window->screenshot(shots / "service-back.png");
    program->stop();
}

/// An upload the service stored, as the outbox keeps it: its row's title and detail.
struct PlantedUpload {
    std::string_view title;
    std::string_view detail;
    std::string_view copy;
};

TEST_F(DesktopProgram, EachLastUploadsRowHasItsDetailBesideTheTitleWholeOrOnTheLineBeneath) {
    // Names of several lengths, so that at each width some title leaves about half the line.
    const std::vector<PlantedUpload> planted{
        {"Светлана-Гордунни", "character state · level 70 · Дорногал",
         R"({"character":{"name":"Светлана","realm":"Гордунни","level":70},"zone":{"zone":"Дорногал"}})"},
        {"风暴之怒-主宰之剑", "character state · level 80 · 多恩岛 · 陨圣峪",
         R"({"character":{"name":"风暴之怒","realm":"主宰之剑","level":80},"zone":{"zone":"多恩岛 · 陨圣峪"}})"},
        {"Pull vs Королева Ансурек, Повелитель Гибельного Трона", "boss kill · 5:12 · kill",
         R"({"targets":["Королева Ансурек","Повелитель Гибельного Трона"],"pullKind":"boss_kill","durationSec":312.4,"result":"kill"})"},
        {"Ясенелиста-Свежеватель Душ", "character state · level 62 · Ревущий фьорд, Нордскол",
         R"({"character":{"name":"Ясенелиста","realm":"Свежеватель Душ","level":62},"zone":{"zone":"Ревущий фьорд, Нордскол"}})"},
        {"小明-凤凰之神", "character state · level 45 · 暮色森林 · 夜色镇 · 东部王国",
         R"({"character":{"name":"小明","realm":"凤凰之神","level":45},"zone":{"zone":"暮色森林 · 夜色镇 · 东部王国"}})"},
        {"Pull vs 布雷恩卡, 奥格斯", "boss wipe · 4:05 · wipe",
         R"({"targets":["布雷恩卡","奥格斯"],"pullKind":"boss_wipe","durationSec":245,"result":"wipe"})"},
        {"Мирослава-Азурегос", "character state · level 70 · Город Штормград, Восточные королевства",
         R"({"character":{"name":"Мирослава","realm":"Азурегос","level":70},"zone":{"zone":"Город Штормград, Восточные королевства"}})"},
        {"Ворон-Ревущий фьорд", "character state · level 12 · Элвиннский лес",
         R"({"character":{"name":"Ворон","realm":"Ревущий фьорд","level":12},"zone":{"zone":"Элвиннский лес"}})"},
    };
    const auto installed = setup::install_addon(game / "_retail_", std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
    // No saved variables: the rows are the planted ones alone.
    fs::remove_all(game / "_retail_" / "WTF");
    const fs::path outbox = companion::outbox_dir(settings);
    auto when = std::chrono::system_clock::now() - 90s;
    for (const PlantedUpload& upload : planted) {
        const auto written = companion::write_outbox_copy(outbox, upload.title.starts_with("Pull") ? "encounter" : "state",
                                                          "row", upload.copy, when);
        ASSERT_TRUE(written) << written.error();
        ASSERT_TRUE(companion::record_upload_outcome(
            outbox, {.copy = written->filename().string(), .result = companion::UploadResult::Stored}));
        when -= 7min;
    }

    auto program = start_on(display, BRIMVALE_EXE, args(), shots / "uploads", map);
    const auto window = Window::find(display, k_program_title, 60s);
    ASSERT_TRUE(window) << program->err();
    ASSERT_TRUE(map.wait_for("checkbox", "Sync on", 60s)) << program->err();  // the status screen
    const auto widget = [](const std::vector<Widget>& widgets, std::string_view kind, std::string_view prefix) {
        const auto it = std::ranges::find_if(
            widgets, [&](const Widget& w) { return w.kind == kind && w.label.starts_with(prefix); });
        return it == widgets.end() ? std::optional<Widget>() : std::optional<Widget>(*it);
    };
    for (const int width : {480, 600, 1200}) {
        SCOPED_TRACE(width);
        (void)run_command(display, {"xdotool", "windowsize", std::to_string(window->id()), std::to_string(width), "1000"});
        // The rows at the foot of the screen, all in view, laid out at the new width.
        std::vector<Widget> widgets;
        const bool shown = eventually(30s, [&] {
            window->scroll(width / 2, 500, 20);
            widgets = map.read();
            const auto heading = widget(widgets, "text", "Last uploads");
            return heading && heading->x + 400 < width && std::ranges::all_of(planted, [&](const PlantedUpload& upload) {
                       return widget(widgets, "dot", upload.title) && widget(widgets, "text", upload.detail);
                   });
        });
        window->screenshot(shots / fmt::format("uploads-{}.png", width));
        ASSERT_TRUE(shown) << read_text(map.path()) << program->err();
        const int line = widget(widgets, "text", "Last uploads")->height;
        for (const PlantedUpload& upload : planted) {
            SCOPED_TRACE(upload.title);
            const Widget title = *widget(widgets, "dot", upload.title);
            const Widget detail = *widget(widgets, "text", upload.detail);
            if (detail.y < title.y + title.height) {
                EXPECT_LT(detail.height, line * 3 / 2) << "the detail beside the title wraps in a narrow column";
                EXPECT_GT(detail.x, title.x + title.width);
            } else {
                EXPECT_EQ(detail.x, title.x) << "the detail beneath starts where the row does";
            }
        }
    }
    program->stop();
}

TEST(DesktopProgramStart, ASettingsFolderThatCannotBeMadeIsSaidInABoxAndTheProgramEndsWithOne) {
    const fs::path shots = fs::path(BRIMVALE_TEST_DIR) / "screenshots";
    ScratchDir scratch;
    const fs::path file = scratch.path() / "file";
    write_text(file, "not a folder");
    const fs::path config_home = scratch.path() / "config";
    write_text(config_home / "Brimvale", "not a folder");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"a file where the folder should be", {}, config_home / "Brimvale"},
        {"a folder named under a file", {"--config-dir", (file / "settings").string()}, file / "settings"},
    };
    // GTK without the desktop's accessibility bus or settings daemon, which would have their say on
    // standard error.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    VirtualDisplay display;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const WidgetMap map{shots / fmt::format("settings-folder-{}.widgets", i)};
        auto program = start_on(display, BRIMVALE_EXE, c.args, shots / fmt::format("settings-folder-{}", i), map);
        const auto box = Window::find(display, k_program_title, 60s);
        ASSERT_TRUE(box) << "no box: " << program->err();
        box->screenshot(shots / fmt::format("settings-folder-{}.png", i));
        EXPECT_EQ(program->wait_for(500ms), std::nullopt) << "the program did not wait for the box";
        EXPECT_EQ(program->err(),
                  fmt::format("Error: the settings folder: cannot create {}: Not a directory\n", c.folder.string()));
        box->focus();
        box->key("Return");
        EXPECT_EQ(program->wait_for(30s), 1) << "after OK: " << program->err();
        EXPECT_TRUE(eventually(10s, [&] { return Window::count(display, k_program_title) == 0; }));
    }
}

}  // namespace
}  // namespace brimvale::desktop::testing
