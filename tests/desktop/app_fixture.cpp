/*
 * Builds a CompanionApp whose services are lambdas over the fixture's members, then drives it
 * frame by frame on the test's thread. Tests steer the app through those members and read back
 * what it asked for. make() comes first: `status` and `tray_events` are filled by the services the
 * app calls, so the helpers that write to `status` need an app. Detection and the browser are used
 * from other threads, so they share locked objects instead of the fixture itself.
 */
#include "app_fixture.h"

#include <thread>

#include "setup/bundle.h"

namespace brimvale::desktop::testing {

namespace fs = std::filesystem;

std::unique_ptr<CompanionApp> AppFixture::make(AppStart start) {
    // Overwrites the caller's folder, so two apps made in one test read and write the same
    // settings files.
    start.config_dir = dir.path();
    AppServices services{
        .start_sync_worker = [this](const companion::ContextOptions&, std::shared_ptr<SharedStatus> shared,
                                    std::shared_ptr<WindowHandle>) { status = std::move(shared); },
        .build_tray = [this](companion::Sender<TrayEvent> sender, std::shared_ptr<WindowHandle>)
            -> std::unique_ptr<Tray> {
            if (!with_tray) return nullptr;
            tray_events.emplace(std::move(sender));
            // The tray keeps references to both members, so a later change of `tray_shown` alters
            // what a living tray answers.
            return std::make_unique<FakeTray>(refreshes, tray_shown);
        },
        // Detection threads are detached and may outlive the test: they share only this.
        .detect = [detector = detector](const std::optional<fs::path>& wow_dir) {
            // Counted before the lock is taken: a test that polls `runs` sees that a run has
            // begun, not that it has ended.
            ++detector->runs;
            // Held while `run` works, so detect_next() blocks until that run is over.
            std::lock_guard lock(detector->mutex);
            return detector->run ? detector->run(wow_dir) : detector->result;
        },
        .autostart_enabled = [] { return false; },
        .now = [this] { return now; },
        .updates = {
            .check = [](const companion::AppContext&)
                -> std::expected<std::optional<update::Manifest>, std::string> { return std::nullopt; },
            .prepare_install = [](const companion::AppContext&, const update::Manifest&,
                                  const std::vector<std::string>&)
                -> std::expected<std::function<std::expected<void, std::string>()>, std::string> {
                return std::unexpected(std::string("no installs here"));
            },
            .log = [](const fs::path&, const std::string&) {},
            .load_auto_install = [](const fs::path&) { return false; },
            .exit_process = [](int) { FAIL() << "the process would end"; },
            .now = [this] { return now; },
        },
        .credentials = credentials,
        .open_url = [browser = m_browser](std::string_view url) {
            std::lock_guard lock(browser->mutex);
            browser->pages.emplace_back(url);
        },
        .pick_folder = [this](std::string_view title) -> std::optional<fs::path> {
            picker_titles.emplace_back(title);
            // An empty queue and a queued nullopt both give a cancel; only the latter is used up.
            if (picks.empty()) return std::nullopt;
            auto pick = picks.front();
            picks.pop_front();
            return pick;
        },
        .set_autostart = [this](bool on) {
            autostart_asked.push_back(on);
            return autostart_result;
        },
        .wall_now = [this] { return wall; },
        .poll_timing = client::PollTiming{[](std::chrono::seconds) {}, [] { return std::chrono::steady_clock::now(); }},
    };
    return std::make_unique<CompanionApp>(shell, std::move(start), std::move(services));
}

FakeFrame AppFixture::frame(CompanionApp& app, bool close) {
    ui.begin_frame();
    FakeFrame f(ui);
    f.close_asked = close;
    app.update(f);
    return f;
}

bool AppFixture::frames_until(CompanionApp& app, const std::function<bool()>& done) {
    // 500 sleeps of 10 ms make the 5 s, in real time; `now` stands still. A frame runs before the
    // first check, so `done` sees at least one.
    for (int i = 0; i < 500; ++i) {
        frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void AppFixture::until_detected(CompanionApp& app) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(frames_until(app, [&] { return !app.wizard().pending; }));
}

DetectionResult AppFixture::found(bool addon_current) {
    DetectionResult result;
    const setup::FlavorDir retail{.folder = "_retail_", .path = "/games/wow/_retail_", .flavor = "retail"};
    result.installs.push_back({.root = "/games/wow", .flavors = {retail}, .source = setup::CandidateSource::Env});
    std::optional<setup::InstalledAddon> addon;
    // Takes the version from the embedded bundle, so the addon stays current when that version
    // changes.
    if (addon_current) addon = setup::InstalledAddon{"Brimvale", setup::embedded_addon_version()};
    result.addons.push_back({.flavor = retail, .addon = addon});
    return result;
}

void AppFixture::detect_next(DetectionResult result) {
    std::lock_guard lock(detector->mutex);
    detector->result = std::move(result);
}

void AppFixture::checked_not_linked() {
    status->update([](StatusSnapshot& s) { s.link_checked = true; });
}

std::unique_ptr<CompanionApp> AppFixture::at_status_screen() {
    // The result is set before the app exists, so its first detection run cannot pick up an empty
    // one. The account is set before any frame, so the step is chosen without waiting for a link
    // check.
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    EXPECT_TRUE(app->wizard().setup_complete);
    return app;
}

std::vector<std::string> AppFixture::opened() const {
    std::lock_guard lock(m_browser->mutex);
    return m_browser->pages;
}

}  // namespace brimvale::desktop::testing
