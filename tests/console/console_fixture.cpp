/*
 * Prepares each console test and takes the program's output apart for comparison. `SetUp` starts a
 * service and runs the program once, so that its address and the game folder are in the settings
 * before the test body begins. The tests then reach the same credential store as the child process
 * through `token_store`, and the free functions split captured output into lines or preview items.
 */
#include "console_fixture.h"

#include <sstream>

#include "platform/credentials.h"

namespace brimvale::console_test {

void Console::SetUp() {
    auto service = fake::FakeService::start();
    ASSERT_TRUE(service.has_value()) << service.error();
    m_service = std::move(*service);
    // Saved into the settings, so later runs need neither option.
    const RunResult first = m_sandbox.run({"--url", origin(), "--wow-dir", m_sandbox.wow_dir().string(), "config"});
    ASSERT_EQ(first.code, 0) << first.err;
}

companion::TokenStore Console::token_store(const std::string& origin) {
    return companion::TokenStore(origin, std::shared_ptr(platform::make_system_credential_store()));
}

void Console::store_token(const std::string& token) const {
    m_service->add_token(token, "Tester");
    // A failed ASSERT in a helper leaves just the helper; the calling test goes on, already marked
    // as failed.
    ASSERT_TRUE(token_store(origin()).set(token).has_value());
}

std::string Console::status_text(std::string_view linked) const {
    const auto file = m_sandbox.retail_dir() / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
    // Holds for default settings alone; after `pause` or `combat on` these lines differ.
    return "Server:   " + origin() + "\nLinked:   " + std::string(linked) +
           "\nUploads:  on (character state)\nCombat:   off\nRaw logs: off\n"
           "WoW:      _retail_ (retail) at " + m_sandbox.retail_dir().string() + ": 1 SavedVariables file(s)\n"
           "            " + file.string() + "\n"
           "Outbox:   " + (m_sandbox.config_dir() / "outbox").string() + " (a copy of every upload)\n";
}

std::vector<PreviewItem> preview_items(const std::string& out) {
    std::vector<PreviewItem> items;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("--- ")) {
            items.push_back({line, "", ""});
        } else if (!items.empty() && items.back().changes.empty()) {
            items.back().changes = line;
        } else if (!items.empty()) {
            // "{" and "}" give a body of two lines, each with its line feed restored; text before
            // the first header is dropped.
            items.back().body += line + "\n";
        }
    }
    return items;
}

std::vector<std::string> lines_starting(const std::string& out, std::string_view prefix) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

}  // namespace brimvale::console_test
