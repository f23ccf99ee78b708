#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/app.h"
#include "platform/credentials.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace brimvale::desktop::testing {

struct Refresh {
    TrayStatus status;
    bool paused;
    std::string text;
};

class FakeTray final : public Tray {
public:
    FakeTray(std::vector<Refresh>& refreshes, const bool& shown) : m_refreshes(refreshes), m_shown(shown) {}
    void refresh(TrayStatus status, bool paused, std::string_view text) override {
        m_refreshes.push_back({status, paused, std::string(text)});
    }
    bool shown() const override { return m_shown; }

private:
    std::vector<Refresh>& m_refreshes;
    const bool& m_shown;
};

/// The application object with stand-ins for its threads, its tray, detection, the browser,
/// the folder picker, the login entry and the clocks; the credential store is in memory.
class AppFixture : public ::testing::Test {
protected:
    std::unique_ptr<CompanionApp> make(AppStart start = {});

    /// Runs one frame; `close` as if the user asked to close the window.
    FakeFrame frame(CompanionApp& app, bool close = false);

    /// Runs frames until the first detection result has chosen the step.
    void until_detected(CompanionApp& app);

    /// Runs frames until `done` holds, for at most 5 s; whether it held.
    bool frames_until(CompanionApp& app, const std::function<bool()>& done);

    /// One install at "/games/wow" with a "_retail_" folder, the current addon in it or none.
    static DetectionResult found(bool addon_current);

    /// The result the next detection runs give.
    void detect_next(DetectionResult result);

    /// What the sync worker reports when it checked the link and found no account.
    void checked_not_linked();

    /// An application object on its status screen: the first result finds everything, linked
    /// as "Tester".
    std::unique_ptr<CompanionApp> at_status_screen();

    /// The pages handed to the browser, in order.
    [[nodiscard]] std::vector<std::string> opened() const;

    companion::testing::TempDir dir;
    FakeShellContext shell;
    RecordingUi ui;
    std::shared_ptr<SharedStatus> status;
    bool with_tray = true;
    /// Whether a notification area shows the tray's icon.
    bool tray_shown = true;
    std::optional<companion::Sender<TrayEvent>> tray_events;
    std::vector<Refresh> refreshes;

    struct Detector {
        std::atomic<int> runs{0};
        std::mutex mutex;
        DetectionResult result;
        /// When set, detection runs this on the configured folder instead of giving `result`.
        std::function<DetectionResult(const std::optional<std::filesystem::path>&)> run;
    };
    std::shared_ptr<Detector> detector = std::make_shared<Detector>();
    std::chrono::steady_clock::time_point now{};
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};
    std::shared_ptr<platform::MemoryCredentialStore> credentials = std::make_shared<platform::MemoryCredentialStore>();

    /// What the folder picker gives, one per opening; none when empty (a cancel).
    std::deque<std::optional<std::filesystem::path>> picks;
    std::vector<std::string> picker_titles;
    /// What changing the login entry gives; the values asked for.
    std::expected<void, std::string> autostart_result;
    std::vector<bool> autostart_asked;

private:
    struct Browser {
        std::mutex mutex;
        std::vector<std::string> pages;
    };
    // The link thread opens pages and may outlive the test: it shares only this.
    std::shared_ptr<Browser> m_browser = std::make_shared<Browser>();
};

}  // namespace brimvale::desktop::testing
