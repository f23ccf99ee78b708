// Runs against a real Secret Service: scripts/with-keyring starts a throwaway keyring.
#include "platform/credentials.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

TEST(SecretServiceStore, StoresReplacesAndRemovesPerServiceAndAccount) {
    auto store = make_system_credential_store();
    const std::string service = "brimvale-test";
    ASSERT_EQ(store->get(service, "https://a.test").value(), std::nullopt);
    ASSERT_TRUE(store->set(service, "https://a.test", "token-a").has_value());
    ASSERT_TRUE(store->set(service, "https://b.test", "token-b").has_value());
    EXPECT_EQ(store->get(service, "https://a.test").value(), "token-a");
    ASSERT_TRUE(store->set(service, "https://a.test", "token-a2").has_value());
    EXPECT_EQ(store->get(service, "https://a.test").value(), "token-a2");
    EXPECT_EQ(store->get("other-service", "https://a.test").value(), std::nullopt);

    ASSERT_TRUE(store->remove(service, "https://a.test").has_value());
    EXPECT_EQ(store->get(service, "https://a.test").value(), std::nullopt);
    EXPECT_EQ(store->get(service, "https://b.test").value(), "token-b");
    EXPECT_TRUE(store->remove(service, "https://a.test").has_value());
}

TEST(SecretServiceStore, NoSessionBusSaysTheServiceCannotBeReached) {
    const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimvale-bus", 1);
    // libsecret keeps its connection once made, so ask in a fresh process-wide state: only
    // the text matters here, and this test runs first in its own process when filtered.
    auto store = make_system_credential_store();
    const auto result = store->set("brimvale-test", "x", "secret");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    if (result.has_value()) GTEST_SKIP() << "a bus connection was already cached";
    EXPECT_TRUE(result.error().starts_with("no Secret Service could be reached (")) << result.error();
    EXPECT_EQ(result.error().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace brimvale::platform
