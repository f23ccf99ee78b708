/*
 * Tests how an application context is opened on a settings folder and how it keeps
 * `companion.json`, the loaded config and the credential store in step. The fixture gives the
 * cases a temporary folder and an in-memory store, and several cases open more than one context on
 * them, so what one open saves is what the next one reads. The checks compare the file's text, a
 * fresh `Config::load` and the context's own config, because a value may be right in one of them
 * and missing from another.
 */
#include "companion/context.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Context : public ::testing::Test {
protected:
    // The folder in `options` is overwritten, so a case passes just the settings it is about, and
    // `{}` means the folder alone.
    std::expected<AppContext, std::string> open(ContextOptions options) {
        options.config_dir = m_dir.path();
        return open_app_context(options, m_store);
    }
    [[nodiscard]] fs::path settings() const { return m_dir.path() / "companion.json"; }
    void write_settings(std::string_view text) const { std::ofstream(settings()) << text; }
    // A missing file reads as "(none)", so a comparison with expected JSON fails with a clear text
    // instead of throwing on an empty result.
    [[nodiscard]] std::string read_settings() const { return base::read_file(settings()).value_or("(none)"); }

    TempDir m_dir;
    std::shared_ptr<platform::MemoryCredentialStore> m_store = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(Context, OnlyTheFolderWritesNothingAndTheDefaultOriginApplies) {
    auto context = open({});
    ASSERT_TRUE(context.has_value());
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_EQ(server_origin(*context).value(), k_default_origin);
}

TEST_F(Context, UrlAndWowDirAreSavedEvenWhenUnchanged) {
    write_settings(R"({"url": "http://localhost:8080", "paused": true})");
    // The URL is trimmed and loses its final slash before it is stored, which makes it equal to
    // the saved one. `paused` was not passed in, so it has to survive from the file.
    auto context = open({.url = "  http://localhost:8080/ "});
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->config.url, "http://localhost:8080");
    EXPECT_TRUE(context->config.paused);
    // Rewritten in the file's own layout although the value is the same.
    EXPECT_EQ(read_settings(), config_to_json(context->config).value());

#ifdef _WIN32
    // Each platform needs its own absolute form: on Windows a path without a drive is not
    // absolute, and would be changed before saving.
    const std::string absolute = "C:\\games\\wow";
#else
    const std::string absolute = "/games/wow";
#endif
    auto with_dir = open({.wow_dir = fs::path(absolute)});
    ASSERT_TRUE(with_dir.has_value());
    EXPECT_EQ(Config::load(m_dir.path()).wow_dir, absolute);
}

TEST_F(Context, ARelativeWowDirIsSavedAbsolute) {
    // `games` does not have to exist: the `..` is resolved in the path's text, leaving the current
    // folder plus `World of Warcraft`.
    auto context = open({.wow_dir = fs::path("games/../World of Warcraft")});
    ASSERT_TRUE(context.has_value());
    const std::string absolute = (fs::current_path() / "World of Warcraft").string();
    EXPECT_EQ(context->config.wow_dir, absolute);
    EXPECT_EQ(Config::load(m_dir.path()).wow_dir, absolute);
}

TEST_F(Context, ABrokenFileIsNamedAndTheFirstSaveKeepsIt) {
    write_settings(R"({"paused": tru)");
    auto context = open({});
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->config, Config{});
    ASSERT_TRUE(context->settings_problem);
    EXPECT_EQ(context->settings_problem->path, settings());
    EXPECT_EQ(read_settings(), R"({"paused": tru)") << "opening alone writes nothing";

    // Passing a URL forces a save. The unreadable text must first be set aside as
    // `companion.json.broken`, or the user's settings would be lost under the defaults. The
    // problem is still reported, since this open read the broken file too.
    auto with_url = open({.url = "http://localhost:8080"});
    ASSERT_TRUE(with_url.has_value());
    EXPECT_TRUE(with_url->settings_problem);
    EXPECT_EQ(base::read_file(m_dir.path() / "companion.json.broken").value(), R"({"paused": tru)");
    EXPECT_EQ(Config::load(m_dir.path()).url, "http://localhost:8080");
}

TEST_F(Context, ReloadKeepsTheLastGoodSettingsWhileTheFileIsBroken) {
    write_settings(R"({"url": "http://localhost:8080", "combat_enabled": true})");
    auto context = open({});
    ASSERT_TRUE(context.has_value());
    const Config good = context->config;
    write_settings(R"({"url": "http://localhost:8080", "combat_enabled": tr)");
    const auto first = reload_config(*context);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, settings());
    EXPECT_EQ(context->config, good);
    // Said once while it stays broken, and again after it read fine in between.
    EXPECT_FALSE(reload_config(*context));
    EXPECT_EQ(context->config, good);
    // A good read replaces the whole config instead of merging into it, and clears the problem,
    // which is what lets the next broken read be reported again.
    write_settings(R"({"paused": true})");
    EXPECT_FALSE(reload_config(*context));
    EXPECT_TRUE(context->config.paused);
    EXPECT_FALSE(context->settings_problem);
    // The config kept from here on is the one last read well, with `paused` set, and no longer
    // `good`.
    write_settings("{");
    EXPECT_TRUE(reload_config(*context));
    EXPECT_TRUE(context->config.paused);
    // A file that is gone is no problem: the defaults apply.
    fs::remove(settings());
    EXPECT_FALSE(reload_config(*context));
    EXPECT_EQ(context->config, Config{});
}

TEST_F(Context, RefusedUrlFailsBeforeAnythingIsSaved) {
    write_settings(R"({"paused": true})");
    // The folder is valid, but the URL is checked before either is saved, so the file keeps its
    // old text.
    const auto context = open({.url = "http://example.test", .wow_dir = fs::path("/games")});
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error(), "invalid Thistlemar URL 'http://example.test': https is required except for localhost");
    EXPECT_EQ(read_settings(), R"({"paused": true})");
}

TEST_F(Context, FlavorDirsAreAppendedOnce) {
    write_settings(R"({"flavor_dirs": ["A"]})");
    // Both entries are already known, so nothing is added and the text stays as it was, unlike a
    // URL, which is saved even when equal.
    ASSERT_TRUE(open({.flavor_dirs = {"A", "A"}}).has_value());
    EXPECT_EQ(read_settings(), R"({"flavor_dirs": ["A"]})");
    ASSERT_TRUE(open({.flavor_dirs = {"A", "B", "B"}}).has_value());
    EXPECT_EQ(Config::load(m_dir.path()).flavor_dirs, (std::vector<std::string>{"A", "B"}));
}

TEST_F(Context, StoredUrlThatNoLongerPassesFailsOnlyTheOriginCalls) {
    write_settings(R"({"url": "ftp://x"})");
    // Opening does not judge a URL that comes from the file. The check happens when an origin is
    // needed, so the calls that depend on one fail singly and the rest of the context stays
    // usable.
    auto context = open({});
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(server_origin(*context).error(), "invalid Thistlemar URL 'ftp://x': unsupported scheme");
    EXPECT_FALSE(saved_token(*context).has_value());
    EXPECT_FALSE(api_client(*context).has_value());
}

TEST_F(Context, EachOriginKeepsItsOwnToken) {
    auto context = open({.url = "https://a.test"});
    ASSERT_TRUE(context.has_value());
    ASSERT_TRUE(token_store(*context)->set("token-a").has_value());
    // The returned origin has lost its slash. It is also the key for tokens, so the token saved
    // for `a.test` is not found under the new one.
    ASSERT_EQ(set_server_url(*context, "https://b.test/").value(), "https://b.test");
    EXPECT_EQ(saved_token(*context).value(), std::nullopt);
    ASSERT_TRUE(token_store(*context)->set("token-b").has_value());
    ASSERT_TRUE(token_store(*context)->remove().has_value());
    EXPECT_EQ(m_store->get(k_token_service, "https://a.test").value(), "token-a");
    (void)reload_config(*context);
    // Reloading takes the config from the file, so this holds because `set_server_url` saved the
    // new URL there.
    EXPECT_EQ(context->config.url, "https://b.test");
}

}  // namespace
}  // namespace brimvale::companion
