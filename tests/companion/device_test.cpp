/*
 * Tests the parts that deal with the machine around the companion: the device name, the hint for
 * an unreachable server, the opening of web pages and the token entries in the keychain. The cases
 * do not depend on each other. Where the process environment matters, `ScopedEnv` objects set it
 * for one scope, so the order of the tests does not matter.
 */
#include "companion/device.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "companion/token_store.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DeviceName, EnvironmentOrderAndLength) {
    const std::string seventy(70, 'x');
    struct Case {
        const char* computer;
        const char* host;
        std::string expected;
    };
    // `COMPUTERNAME` goes before `HOSTNAME`, and a null pointer stands for an unset variable. A
    // variable set to empty text still counts as set, while one that is not valid UTF-8 is passed
    // over. Seventy letters are cut to 64.
    const Case cases[] = {
        {"DESK", "host", "DESK"},
        {nullptr, "host", "host"},
        {"", "host", ""},
#ifndef _WIN32
        // Windows keeps its environment as UTF-16, where no such name can be.
        {"\xFF", "host", "host"},
#endif
        {seventy.c_str(), nullptr, std::string(64, 'x')},
        {"\xC3\xA9\xC3\xA9", nullptr, "\xC3\xA9\xC3\xA9"},
    };
    for (const auto& c : cases) {
        ScopedEnv computer("COMPUTERNAME", c.computer);
        ScopedEnv host("HOSTNAME", c.host);
        EXPECT_EQ(device_name(), c.expected);
    }
    // With neither variable set, some other non-empty name has to be found.
    ScopedEnv computer("COMPUTERNAME", nullptr);
    ScopedEnv host("HOSTNAME", nullptr);
    EXPECT_FALSE(device_name().empty());
}

TEST(UnreachableHint, OnlyNetworkErrorsGetTheHint) {
    EXPECT_EQ(unreachable_hint("https://a.test", "network error: connection refused"),
              "Can't reach https://a.test. Is the Brimvale server running? (network error: connection refused)");
    // One letter short of the prefix `network error`, so the message passes through unchanged.
    EXPECT_EQ(unreachable_hint("https://a.test", "network erro"), "network erro");
    EXPECT_EQ(unreachable_hint("https://a.test", "unauthorized"), "unauthorized");
    EXPECT_EQ(unreachable_hint("https://a.test", ""), "");
}

TEST(OpenUrl, RefusesEverythingButWebPages) {
    for (const char* url : {"file:///etc/passwd", "javascript:x", "ms-settings:", "", "httpx://a", "/etc/passwd"}) {
        const auto result = open_url(url);
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_EQ(result.error(), "refusing to open '" + std::string(url) + "': only http and https pages are opened");
    }
}

#ifndef _WIN32
TEST(OpenUrl, HandsTheUrlToTheOpenerAsOneArgument) {
    TempDir dir;
    const fs::path out = dir.path() / "args";
    {
        std::ofstream script(dir.path() / "xdg-open");
        // The script writes the argument count and the arguments to a `.tmp` file and then renames
        // it, so the wait below cannot see a half-written result.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '" << out.string()
               << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(dir.path() / "xdg-open", fs::perms::owner_all);
    // The folder with the script comes first and wins the lookup. The old path stays behind it
    // because the script needs `mv`.
    const std::string path = dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ScopedEnv env_path("PATH", path.c_str());
    // The space, `$(...)` and `;` would split or run if a shell read this URL. Passed as one
    // argument, it gives a count of 1 and the same text.
    const std::string url = "https://a.test/link?code=AB CD&x=$(touch /tmp/x);y";
    ASSERT_TRUE(open_url(url).has_value());
    // The opener may still be running when `open_url` returns, so this waits up to 200 times 10
    // ms, two seconds.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(base::read_file(out).value(), "1\n" + url + "\n");
}
#endif

TEST(TokenStore, OneEntryPerOriginAndKeychainErrors) {
    auto store = std::make_shared<platform::MemoryCredentialStore>();
    const TokenStore a("https://a.test", store);
    const TokenStore b("https://b.test", store);
    EXPECT_EQ(a.get().value(), std::nullopt);
    ASSERT_TRUE(a.set("ta").has_value());
    ASSERT_TRUE(b.set("tb").has_value());
    ASSERT_TRUE(a.remove().has_value());
    // Removing an entry that is already gone counts as success.
    EXPECT_TRUE(a.remove().has_value());
    EXPECT_EQ(a.get().value(), std::nullopt);
    EXPECT_EQ(b.get().value(), "tb");
    // The service name is spelled out here, so changing it fails the test: tokens saved under the
    // old name would no longer be found.
    EXPECT_EQ(store->get("thistlemar-companion", "https://b.test").value(), "tb");
    store->fail_with = "locked";
    EXPECT_EQ(b.get().error(), "keychain: locked");
}

}  // namespace
}  // namespace brimvale::companion
