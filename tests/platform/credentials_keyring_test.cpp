// Runs against a real Secret Service: scripts/with-keyring starts a throwaway keyring.
#include "platform/credentials.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

/// Every type GLib knows, each with what of it is set up: registered, its class, an
/// interface's defaults.
std::set<std::string> type_census() {
    std::set<std::string> seen;
    std::vector<GType> pending;
    for (GType fundamental = G_TYPE_MAKE_FUNDAMENTAL(1); fundamental <= G_TYPE_FUNDAMENTAL_MAX;
         fundamental += G_TYPE_MAKE_FUNDAMENTAL(1)) {
        if (g_type_name(fundamental) != nullptr) pending.push_back(fundamental);
    }
    while (!pending.empty()) {
        const GType type = pending.back();
        pending.pop_back();
        const std::string name = g_type_name(type);
        seen.insert(name);
        if (G_TYPE_IS_CLASSED(type) && g_type_class_peek(type) != nullptr) seen.insert(name + " class");
        if (G_TYPE_IS_INTERFACE(type) && g_type_default_interface_peek(type) != nullptr) seen.insert(name + " defaults");
        guint count = 0;
        GType* children = g_type_children(type, &count);
        pending.insert(pending.end(), children, children + count);
        g_free(children);
    }
    return seen;
}

/// What the store's calls set up of GLib's types after `prepare_system_credential_store`, with
/// the session bus connected first (as the tray's thread does) or not.
std::vector<std::string> types_set_up_by_calls(bool bus_first) {
    prepare_system_credential_store();
    if (bus_first) g_object_unref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const auto before = type_census();
    auto store = make_system_credential_store();
    (void)store->set("brimvale-test", "https://types.test", "token");
    (void)store->get("brimvale-test", "https://types.test");
    (void)store->remove("brimvale-test", "https://types.test");
    std::vector<std::string> added;
    for (const std::string& name : type_census()) {
        if (!before.contains(name)) added.push_back(name);
    }
    return added;
}

/// Types that only libsecret itself uses.
bool libsecret_own(const std::string& name) { return name.starts_with("Secret"); }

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

// GLib 2.74 can deadlock when two threads register types at once: once the store is prepared,
// its calls register nothing another library also sets up, such as GTK's folder picker on the
// tray's thread (or, without a session bus, there is no tray, on the window's).
TEST(SecretServiceStore, AfterThePreparationItsCallsSetUpOnlyTypesOfTheirOwn) {
    for (const std::string& name : types_set_up_by_calls(true)) EXPECT_TRUE(libsecret_own(name)) << name;
}

TEST(SecretServiceStore, WithoutASessionBusThePreparedCallsSetUpOnlyTypesOfTheirOwn) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimvale-bus", 1);
    for (const std::string& name : types_set_up_by_calls(false)) EXPECT_TRUE(libsecret_own(name)) << name;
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
