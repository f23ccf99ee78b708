/*
 * Takes one in-memory store through set, replace, remove and a forced failure, each step building
 * on the entries left by the ones before.
 */
#include "platform/credentials.h"

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

TEST(MemoryCredentialStore, KeepsOneSecretPerServiceAndAccount) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.set("s", "a", "1").has_value());
    ASSERT_TRUE(store.set("s", "b", "2").has_value());
    ASSERT_TRUE(store.set("s", "a", "3").has_value());
    EXPECT_EQ(store.get("s", "a").value(), "3");
    EXPECT_EQ(store.get("t", "a").value(), std::nullopt);
    ASSERT_TRUE(store.remove("s", "a").has_value());
    ASSERT_TRUE(store.remove("s", "a").has_value());
    // The second set of "a" replaced the first and "a" is now gone, so only "b" counts.
    EXPECT_EQ(store.size(), 1u);
    store.fail_with = "locked";
    EXPECT_EQ(store.get("s", "b").error(), "locked");
}

}  // namespace
}  // namespace brimvale::platform
