#include "desktop/link.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/atomic_file.h"
#include "companion/config.h"
#include "desktop/addon_install.h"
#include "fake-service/fake_service.h"
#include "setup/bundle.h"
#include "setup/marker.h"
#include "view_rows.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;
using testing::rows;

// Builds a script that differs from the default only in how the device flow ends.
fake::DeviceScript ending(fake::DeviceScript::Ending end) {
    fake::DeviceScript script;
    script.ending = end;
    return script;
}

/// The stand-in service, its origin saved in "companion.json" of the test's settings folder.
std::unique_ptr<fake::FakeService> start_service(const fs::path& settings_dir) {
    // Throws because the helper returns a value, where gtest's fatal checks cannot be used; gtest
    // reports the exception as a failure of the test.
    auto started = fake::FakeService::start();
    if (!started) throw std::runtime_error(started.error());
    // Loads before saving, so that only the address changes and whatever else was loaded is
    // written back with it.
    auto config = companion::Config::load(settings_dir);
    config.url = (*started)->origin();
    (void)companion::Config::save(settings_dir, config);
    return std::move(*started);
}

/// The link and consent threads' bodies, run on the test's thread against the stand-in service.
class LinkFlow : public ::testing::Test {
protected:
    // `dir` is declared before `service`, so the folder exists by the time this initializer saves
    // the origin in it. The `status` member has its default by the time the body runs.
    LinkFlow() : service(start_service(dir.path())) {
        status->update([](StatusSnapshot& s) { s.link_checked = true; });
    }

    // The lambdas hold `this` and read the members when called, so a test may set `on_wait` or
    // replace `service` afterwards, but the result must not outlive the fixture. Each
    // `open_context` call opens the folder afresh. Polling does not sleep: the wait only runs
    // `on_wait`, while the deadline clock is the real one.
    [[nodiscard]] LinkServices services() {
        return LinkServices{
            .open_context = [this] {
                return companion::open_app_context(companion::ContextOptions{.config_dir = dir.path()}, credentials);
            },
            .open_url = [this](std::string_view url) { opened.emplace_back(url); },
            .poll_timing = client::PollTiming{[this](std::chrono::seconds) { if (on_wait) on_wait(); },
                                              [] { return std::chrono::steady_clock::now(); }},
            .wall_now = [this] { return wall; },
        };
    }
    // The job shares its pointers with the fixture, which is how a test sees what the worker did.
    // With the default empty list there is no folder to mark.
    [[nodiscard]] LinkJob job(std::vector<AddonEntry> addons = {}) {
        return LinkJob{.link = link, .status = status, .window = window, .addons = std::move(addons)};
    }
    // Needs a folder that opens and a credential store without `fail_with`, since both results are
    // dereferenced directly. An empty optional means that no token is stored.
    [[nodiscard]] std::optional<std::string> stored_token() {
        auto context = services().open_context();
        return *companion::saved_token(*context);
    }
    /// A flavour folder with an (empty) "Brimvale" addon folder, so that a marker could be written.
    AddonEntry flavor(std::string_view folder, std::optional<setup::InstalledAddon> addon) {
        // The folder is made whatever `addon` holds, so a marker missing after a run means that
        // the worker chose not to write it, not that it had nowhere to put it.
        const fs::path path = dir.path() / "game" / folder;
        fs::create_directories(setup::addons_dir(path) / "Brimvale");
        return AddonEntry{.flavor = {.folder = std::string(folder), .path = path, .flavor = "retail"},
                          .addon = std::move(addon)};
    }
    // Points into "Brimvale" even for an entry whose addon has another folder name, so a marker
    // written there by mistake would be found.
    static fs::path marker_file(const AddonEntry& entry) {
        return setup::addons_dir(entry.flavor.path) / "Brimvale" / "AppMarker.lua";
    }

    // Declared first, so it is destroyed last, after the service and the stores below.
    companion::testing::TempDir dir;
    // Tests reset this pointer to play a service that has gone away.
    std::unique_ptr<fake::FakeService> service;
    std::shared_ptr<platform::MemoryCredentialStore> credentials = std::make_shared<platform::MemoryCredentialStore>();
    std::shared_ptr<SharedLinkState> link = std::make_shared<SharedLinkState>();
    std::shared_ptr<SharedStatus> status = std::make_shared<SharedStatus>();
    std::shared_ptr<testing::RecordingWindow> window = std::make_shared<testing::RecordingWindow>();
    std::vector<std::string> opened;
    // Called in place of each wait between polls, on the thread that runs the worker; nothing
    // happens while it is empty.
    std::function<void()> on_wait;
    // A fixed instant, so that the expected marker text can be built from the same time as the
    // worker's.
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};
};

TEST_F(LinkFlow, ALinkStoresTheTokenAndMarksOnlyFoldersHoldingBrimvale) {
    fake::DeviceScript script;
    // One "pending" answer keeps the flow polling before the token is granted, so the waiting
    // state can be observed.
    script.pending_polls = 1;
    service->set_device_script(script);
    const AddonEntry current = flavor("_retail_", setup::InstalledAddon{"Brimvale", setup::embedded_addon_version()});
    const AddonEntry legacy = flavor("_classic_", setup::InstalledAddon{"ThistlemarCompanion", "0.3.1"});
    const AddonEntry none = flavor("_ptr_", std::nullopt);
    std::optional<LinkState> while_polling;
    // Runs inside `link_worker` on this same thread, so no locking is needed for the local; with
    // several waits the last state seen is kept.
    on_wait = [&] { while_polling = link->get(); };

    link_worker(job({current, legacy, none}), services());
    EXPECT_EQ(link->get(), LinkState{LinkState::Done{}});
    const std::string page = service->origin() + "/link?code=BRIM-0001";
    // The waiting state holds the code, the address that includes the code, which is the one
    // opened, and the plain address for typing the code on another device.
    EXPECT_EQ(while_polling, (LinkState{LinkState::Waiting{"BRIM-0001", page, service->origin() + "/link"}}));
    EXPECT_EQ(opened, std::vector<std::string>{page});
    EXPECT_EQ(stored_token(), "fake-token");
    EXPECT_EQ(base::read_file(marker_file(current)), setup::app_marker_text(app_marker("Tester", wall)));
    // Neither folder is marked: one holds an addon under another name, the other none, although
    // both have a "Brimvale" directory on disk.
    EXPECT_FALSE(fs::exists(marker_file(legacy)));
    EXPECT_FALSE(fs::exists(marker_file(none)));
    EXPECT_FALSE(status->snapshot().link_checked);
    EXPECT_EQ(window->requests(), (std::vector<std::string>{"repaint", "repaint"}));
}

TEST_F(LinkFlow, WithoutTheAccountNameTheMarkerSaysNotLinked) {
    // Only the account request fails; the code and token requests still get their normal answers.
    // A missing name therefore does not undo the link: the flow ends as Done and the marker is
    // written without an account.
    service->set_reply("GET", "/api/companion/me", fake::Reply::json(500, "{}"));
    const AddonEntry current = flavor("_retail_", setup::InstalledAddon{"Brimvale", setup::embedded_addon_version()});
    link_worker(job({current}), services());
    EXPECT_EQ(link->get(), LinkState{LinkState::Done{}});
    EXPECT_EQ(base::read_file(marker_file(current)), setup::app_marker_text(app_marker(std::nullopt, wall)));
}

TEST_F(LinkFlow, ACodeWithoutItsCompleteAddressOpensThePlainOne) {
    // The reply leaves out `verification_uri_complete`, so the plain `verification_uri` has to
    // fill both address fields of the waiting state and is also the one opened.
    service->set_reply("POST", "/api/companion/device/code",
                       fake::Reply::json(200, R"({"device_code":"fake-device-code","user_code":"BRIM-0001",)"
                                              R"("verification_uri":"http://localhost/link","expires_in":600})"));
    std::optional<LinkState> while_polling;
    on_wait = [&] { while_polling = link->get(); };
    link_worker(job(), services());
    EXPECT_EQ(while_polling,
              (LinkState{LinkState::Waiting{"BRIM-0001", "http://localhost/link", "http://localhost/link"}}));
    EXPECT_EQ(opened, std::vector<std::string>{"http://localhost/link"});
}

TEST_F(LinkFlow, EveryFailureEndsFailedWithItsText) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        /// The whole message, or its start when it ends in "..."; "{origin}" stands for the service's.
        std::string message;
    };
    // The `arrange` lambdas capture by reference and run only in the loop below, each against the
    // service started for its own case.
    const std::vector<Case> cases = {
        {"service gone before the code", [&] { service.reset(); },
         "Can't reach {origin}. Is the Brimvale server running? (network error: ..."},
        {"code expired", [&] { service->set_device_script(ending(fake::DeviceScript::Ending::Expire)); },
         "the code expired; run `link` again"},
        {"user refused", [&] { service->set_device_script(ending(fake::DeviceScript::Ending::Deny)); },
         "linking was denied on the website"},
        // The reachability hint is only for the code request.
#ifndef _WIN32
        // A reply the client cannot read counts as a network failure. (Wine's WinHTTP reads a
        // body that is not chunked as it stands.)
        {"a poll's reply unreadable",
         [&] {
             // The header announces chunks, but the body is a bare `{}`, and `{` is not a
             // hexadecimal chunk size, so the body cannot be decoded. The code request is
             // untouched, which lets the flow get as far as polling.
             service->set_reply("POST", "/api/companion/device/token",
                                fake::Reply::json(200, "{}").with_header("Transfer-Encoding", "chunked"));
         },
         "network error: ..."},
#endif
        {"credential store locked", [&] { credentials->fail_with = "the keyring is locked"; },
         "keychain: the keyring is locked"},
        {"origin refused",
         [&] {
             // Overwrites the origin that `start_service` saved for this case, so this is the
             // address the worker loads.
             auto config = companion::Config::load(dir.path());
             config.url = "ftp://brimvale.example";
             (void)companion::Config::save(dir.path(), config);
         },
         "invalid Thistlemar URL 'ftp://brimvale.example': unsupported scheme"},
    };
    // A new service drops the earlier scripts and replies and saves its own origin again. The link
    // state is carried over from the previous case, so it is the differing message that ties a
    // Failed state to this one.
    for (const auto& c : cases) {
        service = start_service(dir.path());
        credentials->fail_with.reset();
        on_wait = nullptr;
        status->update([](StatusSnapshot& s) { s.link_checked = true; });
        std::string expected = c.message;
        // Must come before `arrange`, because the first case destroys the service and its origin
        // could not be asked for afterwards. The 8 is the length of "{origin}": in "Can't reach
        // {origin}." the match starts at 12 and characters 12 to 19 are replaced.
        if (const auto at = expected.find("{origin}"); at != std::string::npos) {
            expected.replace(at, 8, service->origin());
        }
        c.arrange();
        link_worker(job(), services());
        const LinkState state = link->get();
        const auto* failed = std::get_if<LinkState::Failed>(&state.value);
        // Fatal, because the checks below dereference `failed`.
        ASSERT_NE(failed, nullptr) << c.name;
        // Drops the three dots and compares only the start, leaving the rest of the network
        // error's wording open.
        if (expected.ends_with("...")) {
            EXPECT_TRUE(failed->message.starts_with(expected.substr(0, expected.size() - 3))) << failed->message;
        } else {
            EXPECT_EQ(failed->message, expected) << c.name;
        }
        EXPECT_FALSE(status->snapshot().link_checked) << c.name << ": the worker checks the link again";
    }
}

TEST_F(LinkFlow, ASettingsFolderThatCannotBeOpenedFailsWithItsText) {
    // A copy with only the context replaced; the error text must reach the Failed state unchanged,
    // without a prefix.
    LinkServices broken = services();
    broken.open_context = [] { return std::unexpected(std::string("cannot create /nowhere: Permission denied")); };
    link_worker(job(), broken);
    EXPECT_EQ(link->get(), LinkState{LinkState::Failed{"cannot create /nowhere: Permission denied"}});
}

TEST_F(LinkFlow, ConsentAnswersAndFailures) {
    // The token is put on both sides: the service has to know it and the credential store has to
    // hold it for the consent request to be accepted.
    service->add_token("consent-token", "Tester");
    auto context = services().open_context();
    ASSERT_TRUE(companion::token_store(*context)->set("consent-token"));
    status->update([](StatusSnapshot& s) { s.message = "Help improve Brimvale: earlier"; });

    consent_worker(*status, true, services().open_context);
    EXPECT_EQ(status->snapshot().improve, companion::ImproveStatus::On);
    EXPECT_EQ(status->snapshot().message, std::nullopt) << "a success clears the earlier failure";
    EXPECT_TRUE(service->improve());

    // A refused change leaves the setting at On, as the service last accepted it, and the message
    // joins the HTTP status with the body's `error` value.
    service->set_reply("POST", "/api/companion/improve", fake::Reply::json(500, R"({"error":"db_down"})"));
    consent_worker(*status, false, services().open_context);
    EXPECT_EQ(status->snapshot().improve, companion::ImproveStatus::On);
    EXPECT_EQ(status->snapshot().message, "Help improve Brimvale: server returned 500: db_down");

    // Emptied first, so that the check below shows that a context which cannot be opened adds no
    // message, unlike a refusal by the service.
    status->update([](StatusSnapshot& s) { s.message.reset(); });
    consent_worker(*status, false, [] { return std::unexpected(std::string("cannot create /nowhere")); });
    EXPECT_EQ(status->snapshot().improve, companion::ImproveStatus::On);
    EXPECT_EQ(status->snapshot().message, std::nullopt);
}

TEST_F(LinkFlow, UnlinkRevokesAndDeletesEvenWhenTheServiceIsGone) {
    service->add_token("old-token", "Tester");
    auto context = services().open_context();
    ASSERT_TRUE(companion::token_store(*context)->set("old-token"));
    EXPECT_TRUE(unlink_account(services().open_context));
    EXPECT_FALSE(service->has_token("old-token"));
    EXPECT_EQ(stored_token(), std::nullopt);

    // The context opened earlier still reaches the same credential store, so a second token can be
    // stored without another link.
    ASSERT_TRUE(companion::token_store(*context)->set("other-token"));
    // With nobody to take the revoke, the unlink still succeeds and deletes the local token. Only
    // a failing credential store, as below, makes it an error.
    service.reset();
    EXPECT_TRUE(unlink_account(services().open_context));
    EXPECT_EQ(stored_token(), std::nullopt);
    credentials->fail_with = "the keyring is locked";
    EXPECT_EQ(unlink_account(services().open_context), std::unexpected(std::string("keychain: the keyring is locked")));
}

TEST_F(LinkFlow, AnUnlinkRewritesTheMarkersOnlyOnceTheTokenIsGone) {
    const AddonEntry current = flavor("_retail_", setup::InstalledAddon{"Brimvale", setup::embedded_addon_version()});
    ASSERT_TRUE(setup::write_app_marker(setup::addons_dir(current.flavor.path), app_marker("Tester", wall)));
    // Kept to show that a failed unlink leaves the marker's content as it was.
    const std::string linked = base::read_file(marker_file(current)).value();
    const UnlinkJob unlink{.status = status, .window = window, .addons = {current}, .now = wall};

    credentials->fail_with = "the keyring is locked";
    EXPECT_FALSE(unlink_worker(unlink, services().open_context));
    EXPECT_EQ(base::read_file(marker_file(current)).value(), linked);
    EXPECT_FALSE(status->snapshot().link_checked);

    credentials->fail_with.reset();
    // Set again because the failed run had cleared it too; the false below must come from the
    // second run.
    status->update([](StatusSnapshot& s) { s.link_checked = true; });
    // No token was ever stored in this test, and that counts as gone: the worker succeeds and
    // rewrites the marker without an account.
    EXPECT_TRUE(unlink_worker(unlink, services().open_context));
    EXPECT_EQ(base::read_file(marker_file(current)), setup::app_marker_text(app_marker(std::nullopt, wall)));
    EXPECT_FALSE(status->snapshot().link_checked);
    EXPECT_EQ(window->requests(), (std::vector<std::string>{"repaint", "repaint"}));
}

/// The link step's card in each state of the flow, and its server-URL section.
class LinkPanel : public testing::AppFixture {
protected:
    // Arranges the detection's result before the app is made, then waits for it with the computer
    // known as not linked, which leaves the wizard on its link step. The step is checked with
    // EXPECT because a function that returns a value cannot use ASSERT.
    std::unique_ptr<CompanionApp> at_link_step() {
        detect_next(found(true));
        auto app = make();
        checked_not_linked();
        until_detected(*app);
        EXPECT_EQ(app->wizard().step, WizardStep::LinkAccount);
        return app;
    }
    [[nodiscard]] std::vector<std::string> card() const { return rows(ui.within("card", 0)); }
};

TEST_F(LinkPanel, EachStateOfTheFlow) {
    auto app = at_link_step();
    const std::vector<std::string> start = {
        "strong Link your Brimvale account",
        "Your browser opens Brimvale. Sign in with Discord and approve this computer.",
        "primary Link in browser",
        "section Advanced: server URL",
    };
    // Puts the given lines in place of the heading and keeps the other start rows. For Failed, two
    // lines plus the remaining three give five rows, so the link button stays available for
    // another try.
    const auto with = [&](std::vector<std::string> lines) {
        lines.insert(lines.end(), start.begin() + 1, start.end());
        return lines;
    };
    struct Case {
        LinkState state;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {LinkState{LinkState::Idle{}}, start},
        {LinkState{LinkState::Done{}}, start},
        {LinkState{LinkState::Requesting{}},
         {"strong Link your Brimvale account", "spinner", "Asking Brimvale for a code..."}},
        {LinkState{LinkState::Waiting{"BRIM-0001", "https://brimvale.app/link?code=BRIM-0001",
                                      "https://brimvale.app/link"}},
         {"strong Link your Brimvale account", "Approve this computer in the browser window that just opened.",
          "code mono orange strong BRIM-0001",
          "small muted On another device? Open https://brimvale.app/link and enter the code.", "spinner",
          "Waiting for approval...", "button Open browser again"}},
        {LinkState{LinkState::Failed{"linking was denied on the website"}},
         with({"strong Link your Brimvale account", "red Linking failed: linking was denied on the website"})},
    };
    for (const auto& c : cases) {
        // Sets the state directly, with no link thread running, so one frame is enough to draw it.
        app->link()->set(c.state);
        frame(*app);
        EXPECT_EQ(card(), c.rows);
    }
    // The click is taken by the next frame. The loop ended on Failed, which has no such button, so
    // the Waiting state, `cases[3]`, is put back before that frame.
    ui.click("Open browser again");
    app->link()->set(cases[3].state);
    frame(*app);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://brimvale.app/link?code=BRIM-0001"});

    // The link state is still Waiting here: a known account takes precedence over it in the card.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    frame(*app);
    EXPECT_EQ(card(), (std::vector<std::string>{"strong Link your Brimvale account", "green Linked as Tester"}));
}

TEST_F(LinkPanel, LinkInBrowserRunsTheFlowOnTheService) {
    // Started before the app, so its origin is saved first; declared before it, so it is also
    // destroyed after it.
    const auto service = start_service(dir.path());
    auto app = at_link_step();
    status->update([](StatusSnapshot& s) { s.link_checked = true; });
    ui.click("Link in browser");
    frame(*app);
    // Checks only that the flow has left Idle, as the link thread may already be past its first
    // state.
    EXPECT_NE(app->link_state(), LinkState{LinkState::Idle{}});
    // The thread ends as Done and has the worker check the link again.
    ASSERT_TRUE(frames_until(*app, [&] {
        // The link state and the status are separate objects, so both are awaited before the
        // results are read.
        return app->link_state() == LinkState{LinkState::Done{}} && !status->snapshot().link_checked;
    }));
    EXPECT_EQ(opened(), std::vector<std::string>{service->origin() + "/link?code=BRIM-0001"});
    auto context = companion::open_app_context({.config_dir = dir.path()}, credentials);
    EXPECT_EQ(*companion::saved_token(*context), "fake-token");
    // Until the worker's next check finds the account, the panel offers the link again.
    EXPECT_EQ(card().at(2), "primary Link in browser");
}

TEST_F(LinkPanel, TheServerUrlSection) {
    auto app = at_link_step();
    frame(*app);
    EXPECT_EQ(ui.find("Save"), nullptr) << "closed until opened";
    ui.open_section("Advanced: server URL");
    frame(*app);
    const std::vector<std::string> section = {
        "section Advanced: server URL",
        "muted Shared with the command line. Use https://, or http://localhost for a local server.",
        "field server-url", "button Save"};
    auto shown = card();
    // The first three rows are the heading, the text and the link button; the section starts at
    // index 3.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 3, shown.end()), section);
    EXPECT_EQ(app->origin_field(), "https://brimvale.app");

    status->update([](StatusSnapshot& s) { s.link_checked = true; });
    // Enter in the field saves, as the button does.
    ui.type("server-url", "https://brimvale.example/");
    ui.submit("server-url");
    // One frame takes the input, and the outcome is read after a second one has drawn it.
    frame(*app);
    frame(*app);
    EXPECT_EQ(card().back(), "green Saved: https://brimvale.example");
    // The saved origin loses the trailing slash that was typed, in the field as well as in the
    // file.
    EXPECT_EQ(app->origin_field(), "https://brimvale.example");
    EXPECT_EQ(companion::Config::load(dir.path()).url, "https://brimvale.example");
    EXPECT_FALSE(status->snapshot().link_checked) << "the new origin's link is checked again";

    ui.type("server-url", "http://example.com");
    ui.click("Save");
    frame(*app);
    frame(*app);
    EXPECT_EQ(card().back(),
              "red invalid Thistlemar URL 'http://example.com': https is required except for localhost");
    // A refused address stays in the field to be corrected, while the settings file keeps the last
    // accepted one.
    EXPECT_EQ(app->origin_field(), "http://example.com");
    EXPECT_EQ(companion::Config::load(dir.path()).url, "https://brimvale.example");
}

/// The status screen's controls that reach the service.
class StatusOnService : public testing::AppFixture {};

TEST_F(StatusOnService, HelpImproveAndUnlink) {
    const auto service = start_service(dir.path());
    service->add_token("desk-token", "Tester");
    auto context = companion::open_app_context({.config_dir = dir.path()}, credentials);
    ASSERT_TRUE(companion::token_store(*context)->set("desk-token"));
    auto app = at_status_screen();
    // Starts from Off, so that the click asks for On and the change can be seen.
    status->update([](StatusSnapshot& s) { s.improve = companion::ImproveStatus::Off; });

    ui.click("Help improve Brimvale");
    frame(*app);
    ASSERT_TRUE(frames_until(*app, [&] { return status->snapshot().improve == companion::ImproveStatus::On; }));
    EXPECT_TRUE(service->improve());

    status->update([](StatusSnapshot& s) { s.link_checked = true; });
    ui.click("Unlink");
    frame(*app);
    ASSERT_TRUE(app->unlink_asked());
    // The click's frame only records the question; the modal is read after one more frame.
    frame(*app);
    EXPECT_EQ(rows(ui.within("modal", 0)),
              (std::vector<std::string>{"Unlink this computer from Tester? Brimvale stops syncing until you link again.",
                                        "primary Unlink", "button Cancel"}));
    ui.click("Cancel");
    frame(*app);
    EXPECT_FALSE(app->unlink_asked());
    frame(*app);
    EXPECT_EQ(ui.find("unlink-question", "modal"), nullptr);
    EXPECT_TRUE(service->has_token("desk-token"));

    // The service takes its time: the window goes on drawing meanwhile.
    service->set_reply("POST", "/api/companion/token/revoke", fake::Reply::empty(204).after(std::chrono::seconds(3)));
    // The first click raises the question again and the second confirms it, since the modal's
    // button has the same label.
    ui.click("Unlink");
    frame(*app);
    ui.click("Unlink");
    frame(*app);
    frame(*app);
    // The token is deleted only after the revoke has been answered, and the three-second delay
    // leaves time to observe that.
    EXPECT_EQ(*companion::saved_token(*context), "desk-token") << "the revoke has not been answered yet";
    EXPECT_TRUE(app->unlinking());
    EXPECT_EQ(rows(ui.within("row", 1)),
              (std::vector<std::string>{"primary Open Brimvale", "button Run setup again", "spinner", "Unlinking..."}));
    ASSERT_TRUE(frames_until(*app, [&] { return !status->snapshot().link_checked; }));
    EXPECT_EQ(*companion::saved_token(*context), std::nullopt);
    // The frames drawn during the wait must not start a second unlink, and the cancelled question
    // must not have sent a revoke.
    EXPECT_EQ(std::ranges::count_if(service->requests(), [](const fake::RecordedRequest& r) {
                  return r.path == "/api/companion/token/revoke";
              }),
              1);
    frame(*app);
    EXPECT_TRUE(app->unlinking()) << "until the sync worker has checked the link";
    // Plays the sync worker's part: the link has been checked and no account was found, which ends
    // the unlinking state and leaves the row without an Unlink button.
    status->update([](StatusSnapshot& s) {
        s.account.reset();
        s.link_checked = true;
    });
    frame(*app);
    frame(*app);
    EXPECT_FALSE(app->unlinking());
    EXPECT_EQ(rows(ui.within("row", 1)), (std::vector<std::string>{"primary Open Brimvale", "button Run setup again"}));
}

}  // namespace
}  // namespace brimvale::desktop
