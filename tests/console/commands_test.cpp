// The console program's commands run as a child process against the stand-in service, a
// throwaway keyring, settings folder, home and copy of the sample game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/links.h"
#include "common/stuck_file.h"
#include "common/system_text.h"
#include "console_fixture.h"
#include "json/parse.h"
#include "json/write.h"

namespace brimvale::console_test {
namespace {

namespace fs = std::filesystem;

// Closes the output of a link that went through. The two tests that compare that output in full
// append it right after the waiting line, so a change of wording is made here once.
const std::string k_linked =
    "Linked. The token is stored in your OS keychain. Run `brimvale-companion run` to start syncing.\n";

// Curl names the time a refused connection took; the rest of the text is fixed.
std::string without_timing(std::string text) {
    // " after " is seven characters long, so `at + 7` is where the digits should begin. "port 9
    // after 12 ms: Couldn't connect" becomes "port 9 after N ms: Couldn't connect". A text without
    // that phrase, such as the Windows wording, comes back unchanged.
    const std::size_t at = text.find(" after ");
    if (at == std::string::npos) return text;
    const std::size_t digits = text.find_first_not_of("0123456789", at + 7);
    // Without a digit right after the phrase, or without " ms" behind the digits, this is some
    // other use of the word and must stay as it is, so that a comparison still shows the real
    // text.
    if (digits == at + 7 || text.compare(digits, 3, " ms") != 0) return text;
    return text.replace(at + 7, digits - at - 7, "N");
}

// `pending_polls` is how many times the service answers "not yet" before it gives the ending: with
// 1 and Approve, the program polls twice, once for the pending answer and once for the approval.
fake::DeviceScript device_script(fake::DeviceScript::Ending ending, int pending_polls) {
    fake::DeviceScript script;
    script.ending = ending;
    script.pending_polls = pending_polls;
    script.interval = 1;  // the shortest wait the program allows
    return script;
}

// An origin on which nothing listens any more.
std::string closed_origin() {
    // The service lives just as long as this function. Its port is taken from a listener that
    // really ran and is closed by the time the caller uses the address. Should the service not
    // start, a fixed local port stands in.
    auto service = fake::FakeService::start();
    return service ? (*service)->origin() : "http://127.0.0.1:9";
}

/// The transport's words for a refused connection to `origin`, with its time as "N".
std::string refused_text(const std::string& origin) {
#ifdef _WIN32
    (void)origin;
    // This wording carries neither port nor time, so `origin` goes unused and `without_timing` has
    // nothing to replace.
    return "network error: A connection with the server could not be established";
#else
    return "network error: Failed to connect to 127.0.0.1 port " + origin.substr(origin.rfind(':') + 1) +
           " after N ms: Couldn't connect to server";
#endif
}

// Follows a link from the code request to the stored token, then starts a second process for
// `status`. The two runs share no memory, so the account name can appear in the second one just
// because the token was found again in the credential store.
TEST_F(Console, LinkEndsLinkedAndStatusShowsTheAccount) {
    m_service->set_device_script(device_script(fake::DeviceScript::Ending::Approve, 1));
    const RunResult link = run({"link"});
    ASSERT_EQ(link.code, 0) << link.err;
    // The whole output is compared, so the order counts as well: the address and code come before
    // the browser is opened, and the waiting line comes before the success line. That way a user
    // whose browser fails to open can already read what to type.
    EXPECT_EQ(link.out, "To link this computer, open:\n\n    " + origin() +
                            "/link\n\nand enter the code:  BRIM-0001\n\n"
                            "Opening your browser at " + origin() + "/link?code=BRIM-0001\n"
                            "Waiting for approval (expires in 10 minutes)...\n" + k_linked);
    EXPECT_EQ(link.err, "");
    EXPECT_EQ(m_sandbox.opened_addresses(1), std::vector<std::string>{origin() + "/link?code=BRIM-0001"});
    // One pending answer and then the approval make two polls. A third would mean the program went
    // on asking after it had its token.
    EXPECT_EQ(m_service->device_polls(), 2);
    // Read from the test process through the same credential store, under the same origin, so this
    // checks what was stored and not what the program printed.
    EXPECT_EQ(token_store(origin()).get().value(), "fake-token");

    const RunResult status = run({"status"});
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.out, status_text("yes, as Tester"));
}

TEST_F(Console, LinkSaysSoWhenItWillNotOpenTheAddressTheServiceGave) {
    m_service->set_device_script(device_script(fake::DeviceScript::Ending::Approve, 0));
    // This fixed reply takes the place of the scripted code answer, while the approval still comes
    // from the device script. Just the complete address is unusable here: `verification_uri` stays
    // an ordinary page, which is why linking can go on by hand.
    m_service->set_reply("POST", "/api/companion/device/code",
                         fake::Reply::json(200, R"({"device_code":"fake-device-code","user_code":"BRIM-0001",)"
                                                R"("verification_uri":")" + origin() + R"(/link",)"
                                                R"("verification_uri_complete":"file:///etc/passwd",)"
                                                R"("expires_in":600,"interval":1})"));
    const RunResult link = run({"link"});
    ASSERT_EQ(link.code, 0) << link.err;
    // Refusing the address is no failure: the notice goes to standard output, the wait starts as
    // usual and the exit code stays 0. The refused address itself is not repeated in the text.
    EXPECT_EQ(link.out, "To link this computer, open:\n\n    " + origin() +
                            "/link\n\nand enter the code:  BRIM-0001\n\n"
                            "Not opening your browser: the server's address for it is not an http or https page. "
                            "Open the address above yourself.\n"
                            "Waiting for approval (expires in 10 minutes)...\n" + k_linked);
    EXPECT_EQ(link.err, "");
    EXPECT_TRUE(m_sandbox.opened_addresses(0).empty());
}

// Two failures at different stages. A denial comes after the code was shown, so the waiting line
// is the last thing on standard output; an unreachable server fails on the first request, before
// there is anything to show.
TEST_F(Console, LinkFailures) {
    m_service->set_device_script(device_script(fake::DeviceScript::Ending::Deny, 0));
    const RunResult denied = run({"link"});
    EXPECT_EQ(denied.code, 1);
    EXPECT_TRUE(denied.out.ends_with("Waiting for approval (expires in 10 minutes)...\n")) << denied.out;
    EXPECT_EQ(denied.err, "error: linking was denied on the website\n");
    // `get()` succeeding with an empty optional means that the store was readable and held no
    // entry, which differs from a store that could not be read: there `value()` would throw and
    // fail the test.
    EXPECT_EQ(token_store(origin()).get().value(), std::nullopt);

    const std::string nowhere = closed_origin();
    // The `--url` option outranks the address that the fixture saved in the settings, so this run
    // never talks to the running service.
    const RunResult unreachable = run({"--url", nowhere, "link"});
    EXPECT_EQ(unreachable.code, 1);
    EXPECT_EQ(unreachable.out, "");
    EXPECT_EQ(without_timing(unreachable.err),
              "error: Can't reach " + nowhere + ". Is the Brimvale server running? (" + refused_text(nowhere) + ")\n");
}

// Texts from the service reach the terminal by several ways: the user code, the account name, an
// error message and the version in the update notice. In each of them a control character has to
// come out as U+FFFD, while the printable characters around it stay.
TEST_F(Console, ServiceTextsCannotSteerTheTerminal) {
    fake::DeviceScript script = device_script(fake::DeviceScript::Ending::Approve, 0);
    script.user_code = "BRIM\x1b[2J-0001";
    script.account = "Tester\x1b]0;owned\x07";
    m_service->set_device_script(script);
    const RunResult link = run({"link"});
    ASSERT_EQ(link.code, 0) << link.err;
    EXPECT_EQ(link.out.find('\x1b'), std::string::npos) << link.out;
    // Just the escape byte is replaced. The "[2J" behind it remains as plain letters, since
    // without its introducer a terminal prints it instead of clearing the screen.
    EXPECT_NE(link.out.find("and enter the code:  BRIM\uFFFD[2J-0001\n"), std::string::npos) << link.out;
    // Two control characters sit in this name, ESC at the front of the sequence and BEL at its
    // end, so two replacement characters are expected.
    EXPECT_EQ(run({"status"}).out, status_text("yes, as Tester\uFFFD]0;owned\uFFFD"));

    // Here the escape is written as a JSON escape, so it does not exist as a byte until the reply
    // is parsed. Cleaning the raw reply would miss it; the replacement has to work on the decoded
    // text.
    m_service->set_reply("POST", "/api/companion/device/code", fake::Reply::json(400, R"({"error":"\u001b[2J"})"));
    const RunResult refused = run({"link"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "error: server returned 400: \uFFFD[2J\n");

    // The update notice beside a command: CSI as a C1 control (U+009B) is no escape either.
    fs::remove(m_sandbox.config_dir() / "update-check.json");
    // U+009B is a single code point that takes two bytes in UTF-8, C2 9B, and neither of them is
    // 1B. A filter looking for the ESC byte alone would let it through. One replacement character
    // for the pair shows that the text is handled by code point.
    m_service->set_download("latest.json", R"({"version":"0.5.0-\u009b2J"})");
    const RunResult noticed = run({"status"});
    EXPECT_EQ(noticed.err, "Update available: v0.5.0-\uFFFD2J (you have v0.4.0). Download it at " + origin() +
                               "/download\n");
}

// Walks through the answers `status` can give about a token: none stored, one the service no
// longer knows, and one that could not be checked because the service failed. The steps build on
// each other, as the token stored for the second is still there for the third.
TEST_F(Console, StatusLinkedLine) {
    const RunResult unlinked = run({"status"});
    EXPECT_EQ(unlinked.code, 0);
    EXPECT_EQ(unlinked.out, status_text("no"));
    EXPECT_TRUE(m_service->requests_to("/api/companion/me").empty()) << "no token, no account check";

    store_token("revoked-token");
    // `store_token` makes the token known to the service as well, so it is taken back there alone.
    // The credential store keeps its copy, which is the state a user is in after revoking on the
    // website.
    m_service->remove_token("revoked-token");
    EXPECT_EQ(run({"status"}).out, status_text("token was revoked; run `link` again"));

    // A server error says nothing about the token, so the line must not call it revoked. That it
    // says "token stored" also shows that the earlier revoked answer did not make `status` delete
    // the entry.
    m_service->set_reply("GET", "/api/companion/me", fake::Reply::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(run({"status"}).out, status_text("token stored (server check failed: server returned 500: boom)"));
}

TEST_F(Console, StatusListsEveryFlavourFolderWithItsFiles) {
    const fs::path classic = m_sandbox.wow_dir() / "_classic_era_";
    // An empty WTF folder is enough for the flavour to be listed. It holds no SavedVariables,
    // hence the count of 0 and no file path underneath, unlike the sample's _retail_ entry.
    fs::create_directories(classic / "WTF");
    std::string expected = status_text("no");
    // The new line goes in front of the _retail_ one, which fixes the order of the listing. The
    // search includes the "WoW:" label, so it finds the start of that line and not a path that
    // contains the folder name.
    expected.insert(expected.find("WoW:      _retail_"),
                    "WoW:      _classic_era_ (classic-era) at " + classic.string() + ": 0 SavedVariables file(s)\n");
    EXPECT_EQ(run({"status"}).out, expected);
}

TEST_F(Console, SettingsCommandsPrintTheirLinesAndSaveTheSettings) {
    // Pieces of the `raw-logs on` text. Which notes follow depends on the other settings: the
    // combat note is expected while combat summaries are off and goes away once they are on, while
    // the improve note stays in both cases because this computer is not linked.
    const std::string raw_on =
        "Raw combat logs ON: after each pull, its raw log (gzip, at most 5 MB) goes up for review and is deleted after "
        "30 days.\n";
    const std::string combat_note = "Note: turn on `combat on` too; raw logs ride along with pull summaries.\n";
    const std::string improve_note =
        "Note: the server stores them only with \"Help improve Brimvale\" on (`improve on`).\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool paused;
        bool combat;
        bool raw_logs;
    };
    // In order: each case starts from the settings the one before left.
    const Case cases[] = {
        {{"pause"}, "Paused: nothing will be uploaded.\n", true, false, false},
        {{"resume"}, "Resumed.\n", false, false, false},
        {{"raw-logs", "on"}, raw_on + combat_note + improve_note, false, false, true},
        {{"combat", "on"},
         "Combat summaries ON: one small summary per pull, after it ends (the Brimvale addon keeps combat logging "
         "on).\n",
         false, true, true},
        {{"raw-logs", "on"}, raw_on + improve_note, false, true, true},
        {{"raw-logs", "off"}, "Raw combat logs off.\n", false, true, false},
        {{"combat", "off"}, "Combat summaries off.\n", false, false, false},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        // Loaded afresh from disk after each command, so the flags compared are those the child
        // process saved. All three are checked every time, which catches a command that resets a
        // setting it was not asked to change.
        const companion::Config now = settings();
        EXPECT_EQ(now.paused, c.paused) << c.args[0];
        EXPECT_EQ(now.combat_enabled, c.combat) << c.args[0];
        EXPECT_EQ(now.raw_logs_enabled, c.raw_logs) << c.args[0];
        // Saving must carry over the address that the fixture put there; losing it would leave
        // later commands without a server.
        EXPECT_EQ(now.url, origin());
    }
    ASSERT_EQ(run({"pause"}).code, 0);
    // The line feeds on both sides tie the match to a whole line, so a longer text that merely
    // contains "Uploads:  PAUSED" would not pass.
    EXPECT_NE(run({"status"}).out.find("\nUploads:  PAUSED\n"), std::string::npos);
}

// Unlike the settings commands, this switch belongs to the service, so without a token the answer
// is "unknown" instead of on or off. The cases run in order against one service and one token,
// each starting from the state the one before left.
TEST_F(Console, ImproveAskedOfTheService) {
    EXPECT_EQ(run({"improve"}).out, "Help improve Brimvale: unknown (not linked)\n");
    store_token("improve-token");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool service_on;
    };
    // The `raw-logs on` case sits between on and off for a reason: with the switch on, the note
    // about "Help improve Brimvale" is left out, while the one about `combat on` still appears.
    const Case cases[] = {
        {{"improve", "status"}, "Help improve Brimvale: off\n", false},
        {{"improve", "on"},
         "Brimvale may use your uploads to improve its coaching.\n\n"
         "Help improve Brimvale is ON. Turn it off any time with `improve off`.\n",
         true},
        {{"improve"}, "Help improve Brimvale: on\n", true},
        {{"raw-logs", "on"},
         "Raw combat logs ON: after each pull, its raw log (gzip, at most 5 MB) goes up for review and is deleted "
         "after 30 days.\nNote: turn on `combat on` too; raw logs ride along with pull summaries.\n",
         true},
        {{"improve", "off"}, "Help improve Brimvale is off. Delete what is stored on your account page.\n", false},
    };
    // Messages name the last argument because four of the five cases start with the same word,
    // "improve".
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
        // Asked of the service itself, so a command that prints the right sentence without
        // changing anything there fails here.
        EXPECT_EQ(m_service->improve(), c.service_on) << c.args.back();
    }
}

TEST_F(Console, UnlinkRevokesAndRemovesTheToken) {
    store_token("unlink-token");
    // Both ends are checked afterwards: the service must have forgotten the token and the
    // credential store must be empty. Either one alone would leave a working token or a dead entry
    // behind.
    const RunResult r = run({"unlink"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Token revoked on the server.\nRemoved the token from this computer.\n");
    EXPECT_FALSE(m_service->has_token("unlink-token"));
    EXPECT_EQ(token_store(origin()).get().value(), std::nullopt);
    EXPECT_EQ(run({"status"}).out, status_text("no"));

    // Nothing stored: nothing is sent.
    m_service->clear_requests();
    // The first unlink did send a revoke request, so the log had to be cleared for the check below
    // to mean anything. The command still exits with its usual line, which makes repeating it
    // harmless.
    EXPECT_EQ(run({"unlink"}).out, "Removed the token from this computer.\n");
    EXPECT_TRUE(m_service->requests_to("/api/companion/token/revoke").empty());
}

TEST_F(Console, UnlinkWithTheServerUnreachableStillRemovesTheToken) {
    const std::string nowhere = closed_origin();
    // Entries are kept per origin, so the token has to be stored under the address the command
    // will be given; one stored under the fixture's origin would not be looked at.
    ASSERT_TRUE(token_store(nowhere).set("stranded-token").has_value());
    const RunResult r = run({"--url", nowhere, "unlink"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The failed revoke is reported on standard output and the exit code stays 0, because removing
    // the local token is what the command must achieve. The time is masked in `out` here, not in
    // `err`.
    EXPECT_EQ(without_timing(r.out), "Could not reach the server (" + refused_text(nowhere) +
                                         "). Revoke it on your account page too.\nRemoved the token from this computer.\n");
    EXPECT_EQ(token_store(nowhere).get().value(), std::nullopt);
}

TEST_F(Console, ConfigPrintsThePathAndTheSettingsWithTheOptionsOfThisRun) {
    const RunResult r = run({"--flavor-dir", "_forever_", "config"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The path goes through the JSON writer because a Windows path has backslashes, which must be
    // doubled inside a string. The flavour folder was given for this run, yet it shows among the
    // settings printed.
    EXPECT_EQ(r.out, (m_sandbox.config_dir() / "companion.json").string() + "\n{\n  \"url\": \"" + origin() +
                         "\",\n  \"wow_dir\": " + json::write_compact(json::Value(m_sandbox.wow_dir().string())) +
                         ",\n  \"flavor_dirs\": [\n    \"_forever_\"\n  ],\n  \"paused\": false,\n"
                         "  \"combat_enabled\": false,\n  \"combat_idle_secs\": 0,\n  \"raw_logs_enabled\": false\n}\n");
}

TEST_F(Console, PreviewShowsEveryCharacterAndSendsNothing) {
    const RunResult r = run({"preview"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const auto items = preview_items(r.out);
    ASSERT_EQ(items.size(), 2U) << r.out;
    // Keys have the form flavour/realm/character, in the order the preview lists them. Both read
    // "new character" because nothing has been synced in this sandbox, so there is no earlier
    // state to compare with.
    const std::pair<std::string, std::string> expected[] = {
        {"retail/Silver Hand/Aelwen", "changes: new character: level 42 DRUID, 3 completed quests"},
        {"retail/Silver Hand/Borin", "changes: new character: level 12 WARRIOR, 3 completed quests"},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The match stops at the opening bracket, as the byte count behind it would change with
        // any edit to the sample file.
        EXPECT_TRUE(items[i].header.starts_with("--- " + expected[i].first + " (")) << items[i].header;
        EXPECT_EQ(items[i].changes, expected[i].second);
        auto body = json::parse(items[i].body);
        ASSERT_TRUE(body.has_value()) << items[i].header;
        // A re-read value holds its keys sorted: the text shown is that value, two blanks a level.
        EXPECT_EQ(json::write_pretty(*body) + "\n", items[i].body);
        const json::Value* character = body->find("character");
        ASSERT_NE(character, nullptr);
        // What follows the last slash is the character: "retail/Silver Hand/Aelwen" gives
        // "Aelwen". This ties the body to its header, so two swapped bodies would be noticed.
        EXPECT_EQ(character->find("name")->as_string(), expected[i].first.substr(expected[i].first.rfind('/') + 1));
    }
    EXPECT_TRUE(m_service->requests_to("/api/companion/state").empty());
    EXPECT_FALSE(fs::exists(m_sandbox.config_dir() / "sync-state.json"));
    // Either no outbox or an empty one will do. The existence test has to come first, since
    // `fs::is_empty` throws for a path that is not there.
    EXPECT_TRUE(!fs::exists(m_sandbox.config_dir() / "outbox") || fs::is_empty(m_sandbox.config_dir() / "outbox"));
}

TEST_F(Console, PreviewKeepsEveryCharacterOfAFileWithOneBrokenCharacter) {
    const fs::path file = m_sandbox.retail_dir() / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
    // Read and written back in binary, so that no line ending changes and the one damaged title is
    // the sole difference. The reader is closed before the same file is opened for writing.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The first byte of a two-byte character, cut from the rest as a damaged save would leave it.
    const std::string title = "\"Rat Catching\"";
    ASSERT_NE(text.find(title), std::string::npos);
    // C3 announces one more byte, but the closing quote follows, so the sequence is not valid
    // UTF-8. The quote itself must survive the repair, or the rest of the Lua file would be read
    // as part of the title.
    text.replace(text.find(title), title.size(), "\"Rat Catching \xC3\"");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child process reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    const RunResult r = run({"preview"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const auto items = preview_items(r.out);
    ASSERT_EQ(items.size(), 2U) << r.out;
    // EF BF BD is U+FFFD in UTF-8: the stray byte becomes one replacement character and the rest
    // of the title stays. Both characters are still listed, so damage in one of them does not cost
    // the other.
    EXPECT_NE(items[1].body.find("\"Rat Catching \xEF\xBF\xBD\""), std::string::npos) << items[1].body;
}

TEST_F(Console, InstallAddonIntoTheSampleGame) {
    const fs::path addon = m_sandbox.retail_dir() / "Interface" / "AddOns" / "Brimvale";
    const RunResult first = run({"install-addon"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "_retail_: Brimvale 0.4.0 installed at " + addon.string() + "\n");
    EXPECT_EQ(first.err, "");
    EXPECT_TRUE(fs::is_regular_file(addon / "Brimvale.toc"));
    EXPECT_TRUE(fs::is_regular_file(addon / "Core.lua"));

    // Installing over the same version is not skipped; it replaces the folder and names the
    // version found there before.
    const RunResult again = run({"install-addon"});
    EXPECT_EQ(again.out, "_retail_: Brimvale 0.4.0 installed at " + addon.string() + " (was 0.4.0)\n");
}

TEST_F(Console, InstallAddonGoesOnPastAFlavourThatFails) {
    const fs::path classic = m_sandbox.wow_dir() / "_classic_era_";
    fs::create_directories(classic / "WTF");
    // A plain file named Interface makes it impossible to create AddOns beneath it, whatever
    // rights the user has, so the failure also occurs when the tests run as root.
    std::ofstream(classic / "Interface") << "a file where the folder belongs";
    const RunResult r = run({"install-addon"});
    EXPECT_EQ(r.code, 0);
    // The failing flavour is reported on standard error under its folder name, and the other one
    // is still installed. The exit code of 0 means that scripts have to read the error output to
    // notice the part that failed.
    EXPECT_EQ(r.err, "_classic_era_: create " + (classic / "Interface" / "AddOns").string() + ": Not a directory\n");
    EXPECT_EQ(r.out, "_retail_: Brimvale 0.4.0 installed at " +
                         (m_sandbox.retail_dir() / "Interface" / "AddOns" / "Brimvale").string() + "\n");
}

TEST_F(Console, InstallAddonNamesAReplacedFolderItCannotDelete) {
    const fs::path addons = m_sandbox.retail_dir() / "Interface" / "AddOns";
    // Puts an addon in place first; without one there would be no old folder to move aside and
    // delete.
    ASSERT_EQ(run({"install-addon"}).code, 0);
    {
        // The game, or a scanner, holding a file of the installed addon.
        const test::StuckFile stuck(addons / "Brimvale" / "Core.lua");
        if (!stuck.failure().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << stuck.failure();
        // The held file blocks the deletion and not the installation: the old folder has been
        // renamed to Brimvale.old and the new one stands in its place, so the command reports
        // success and adds a warning.
        const RunResult held = run({"install-addon"});
        EXPECT_EQ(held.code, 0);
        EXPECT_EQ(held.out, "_retail_: Brimvale 0.4.0 installed at " + (addons / "Brimvale").string() + " (was 0.4.0)\n");
        EXPECT_EQ(held.err, "_retail_: could not delete " + (addons / "Brimvale.old").string() + ": " +
                                test::stuck_file_text() + "; the next install tries again\n");
    }
    // `stuck` went out of scope at the brace above, which lets go of the file. This run can
    // therefore clear the leftover folder, as the warning promised.
    const RunResult again = run({"install-addon"});
    EXPECT_EQ(again.err, "");
    EXPECT_FALSE(fs::exists(addons / "Brimvale.old"));
}

TEST_F(Console, InstallAddonOverALinkedAddonFolderKeepsWhatItLeadsTo) {
    test::LinkMaker links;
    const fs::path addons = m_sandbox.retail_dir() / "Interface" / "AddOns";
    // Lies beside the game folder and not in it, like a working copy that an addon author links
    // into the game. Its version differs from the installed one, so the output shows whether it
    // was read through the link.
    const fs::path author = m_sandbox.wow_dir().parent_path() / "work" / "Brimvale";
    fs::create_directories(author);
    std::ofstream(author / "Brimvale.toc") << "## Version: 0.5.0-dev\n";
    fs::create_directories(addons);
    ASSERT_TRUE(links.folder(author, addons / "Brimvale"));
    const RunResult r = run({"install-addon"});
    EXPECT_EQ(r.code, 0);
    // Holds on both paths below: whatever happens to the link, the file it leads to has to stay.
    EXPECT_TRUE(fs::is_regular_file(author / "Brimvale.toc"));
    if (!test::under_wine()) {
        // The link goes as a link, and a real folder takes its place.
        EXPECT_EQ(r.out,
                  "_retail_: Brimvale 0.4.0 installed at " + (addons / "Brimvale").string() + " (was 0.5.0-dev)\n");
        EXPECT_TRUE(fs::is_regular_file(addons / "Brimvale" / "Core.lua"));
        return;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "_retail_: " + (addons / "Brimvale").string() +
                         " is a link to another folder, which Brimvale leaves as it is. To install the addon here, "
                         "delete the link (the folder it leads to stays) and install again; to keep your own copy, "
                         "update it in that folder.\n");
    // One entry in each folder, the link here and the .toc file in the next, shows that the
    // refused install left no half-made copy and wrote nothing through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(addons), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(author), fs::directory_iterator()), 1);
}

TEST_F(Console, InstallAddonWithoutAGameFails) {
    const fs::path missing = m_sandbox.wow_dir() / "missing";
    // The same folder problem that `status` merely warns about ends this command with 1, since
    // there is nowhere to install to. Both lines appear: the warning about the option and then the
    // command's own error.
    const RunResult r = run({"--wow-dir", missing.string(), "install-addon"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "warning: no install found in " + missing.string() +
                         "\nerror: no World of Warcraft install found in " + missing.string() + "\n");
}

TEST_F(Console, AWowDirIsSavedAbsoluteAndOneWithoutAnInstallIsNamed) {
    // Typed relative to where the program runs, saved as the folder it meant there (on Windows
    // the temporary folder is on another drive than the tests, where no relative path leads).
    const fs::path relative = fs::relative(m_sandbox.wow_dir(), fs::current_path());
    if (!relative.empty()) {
        ASSERT_TRUE(relative.is_relative());
        const RunResult typed = run({"--wow-dir", relative.string(), "status"});
        EXPECT_EQ(typed.code, 0);
        EXPECT_EQ(typed.err, "");
        EXPECT_EQ(settings().wow_dir, m_sandbox.wow_dir().string());
        EXPECT_EQ(typed.out, status_text("no"));
    }

    // The folder exists but holds no game, so the path as such is valid. It is saved all the same,
    // and the last check shows it: a run without the option prints the same line.
    const fs::path empty = m_sandbox.config_dir() / "not-a-game";
    fs::create_directories(empty);
    const RunResult wrong = run({"--wow-dir", empty.string(), "status"});
    EXPECT_EQ(wrong.code, 0);
    EXPECT_EQ(wrong.err, "warning: no install found in " + empty.string() + "\n");
    EXPECT_EQ(lines_starting(wrong.out, "WoW:"),
              std::vector<std::string>{"WoW:      no install found in " + empty.string()});
    EXPECT_EQ(lines_starting(run({"status"}).out, "WoW:"), lines_starting(wrong.out, "WoW:")) << "remembered";
}

TEST_F(Console, ABrokenSettingsFileIsNamedOnceAndKeptAsideByTheFirstSave) {
    // Cut off mid-write, as a crash or a full disk leaves it.
    const std::string whole = m_sandbox.settings_text();
    // The cut falls thirteen characters into the `paused` entry, the length of `"paused": tru`, so
    // the file ends with `"paused": fal`: a word broken off in the middle, on the fifth line,
    // which the warning names.
    const std::string cut = whole.substr(0, whole.find("\"paused\": false") + std::string("\"paused\": tru").size());
    const fs::path file = m_sandbox.config_dir() / "companion.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << cut;
    const std::string warning = "warning: " + file.string() +
                                " cannot be used (EOF while parsing a value at line 5 column 16); using defaults "
                                "until it is fixed (the next save moves it to " + file.string() + ".broken)\n";

    const RunResult status = run({"status"});
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.err, warning);
    // With the file unusable the defaults apply, and they contain no server address, hence "(not
    // set)" although the fixture saved one.
    EXPECT_TRUE(status.out.starts_with("Server:   (not set)\n")) << status.out;
    EXPECT_EQ(m_sandbox.settings_text(), cut) << "reading moves nothing";

    // The first command that saves. It warns once more, since it starts from the same broken file,
    // then moves that file aside and writes a new one from the defaults plus its own change.
    const RunResult pause = run({"pause"});
    EXPECT_EQ(pause.code, 0) << pause.err;
    EXPECT_EQ(pause.err, warning);
    EXPECT_EQ(pause.out, "Paused: nothing will be uploaded.\n");
    std::ifstream kept(file.string() + ".broken", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), cut);
    EXPECT_TRUE(settings().paused);
    EXPECT_EQ(run({"status"}).err, "") << "the new file reads fine";
}

TEST_F(Console, ASaveThatFailsPrintsNoSuccessLine) {
    const fs::path temp = m_sandbox.config_dir() / "companion.tmp";
    // A folder where the temporary file should go makes the write fail. The entry inside keeps it
    // from being removed as an empty folder, so the obstacle lasts through all three commands.
    fs::create_directories(temp / "in-the-way");
    const std::vector<std::string> commands[] = {{"pause"}, {"combat", "on"}, {"raw-logs", "on"}};
    for (const auto& args : commands) {
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 1) << args[0];
        // Empty standard output is the point: the success line may not be printed until the save
        // has gone through, or the user would believe that uploads are paused while they are not.
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "error: write " + temp.string() + ": " + test::a_folder_text() + "\n") << args[0];
    }
    EXPECT_FALSE(settings().paused);
}

// Owner-only modes and the session bus's keyring are the Linux side's; on Windows the profile's
// folder and the Credential Manager decide.
#ifndef _WIN32
TEST_F(Console, TheSettingsFolderAndItsFilesAreTheOwnersAlone) {
    store_token("sync-token");
    // One sync pass creates the files that are checked below, the sync state and the outbox
    // copies; the token stored before it lets the pass reach the service.
    ASSERT_EQ(run({"run", "--once"}).code, 0);
    // Masks the result to the nine read, write and execute bits, so a set-group-ID bit inherited
    // from the parent folder does not disturb the comparison.
    const auto access = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    const fs::path dir = m_sandbox.config_dir();
    EXPECT_EQ(access(dir), fs::perms::owner_all);
    const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(access(dir / "companion.json"), owner_rw);
    EXPECT_EQ(access(dir / "sync-state.json"), owner_rw);
    // Folders inside the outbox are passed over, because they need the execute bit and could not
    // equal `owner_rw`.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "outbox")) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(access(entry.path()), owner_rw) << entry.path();
    }
}

TEST_F(Console, LinkWithoutACredentialStoreFailsBeforeAskingForACode) {
    m_service->set_device_script(device_script(fake::DeviceScript::Ending::Approve, 0));
    // Points the session bus at a socket that does not exist, for this run alone, so the keyring
    // cannot be reached. The script would approve at once, which leaves the credential store as
    // the sole reason to fail.
    const std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_sandbox.config_dir() / "no-bus").string();
    const RunResult r = run({"link"}, {no_bus});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: keychain: ")) << r.err;
    // The store has to be tried before the service is asked. Otherwise the user could approve a
    // code on the website and end up with a token that cannot be kept.
    EXPECT_TRUE(m_service->requests_to("/api/companion/device/code").empty());
    EXPECT_EQ(m_service->device_polls(), 0);
}
#endif

}  // namespace
}  // namespace brimvale::console_test
