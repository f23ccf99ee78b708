/*
 * Sets XDG_CONFIG_HOME and HOME to chosen values and checks which of them decides the roaming
 * folder, restoring both after each case.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Keeps the name as a pointer, not a copy, so it must outlive the guard; the test passes
    // literals. The old value is copied before setenv can overwrite it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(KnownFolders, RoamingFolderFollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/config", "/h", "/x/config"},
        {nullptr, "/h", "/h/.config"},
        {"", "/h", "/h/.config"},
        {"relative/config", "/h", "/h/.config"},
    };
    // An absolute XDG_CONFIG_HOME is taken as it is: "/x/config" wins over "/h". Unset, empty or
    // relative, it is ignored and "/h" gives "/h/.config".
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(roaming_app_data_dir(), std::filesystem::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace brimvale::platform
