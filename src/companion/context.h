#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_client.h"
#include "companion/config.h"
#include "companion/token_store.h"
#include "platform/credentials.h"

namespace brimvale::companion {

/// The service's own origin, used while "companion.json" names none. Never written there.
inline constexpr std::string_view k_default_origin = "https://brimvale.app";

/// What either program's command line says about where to find things; all optional.
struct ContextOptions {
    std::optional<std::filesystem::path> config_dir = {};
    std::optional<std::string> url = {};
    std::optional<std::filesystem::path> wow_dir = {};
    std::vector<std::string> flavor_dirs = {};
};

/// The settings folder and its loaded settings; each thread opens its own.
struct AppContext {
    std::filesystem::path config_dir;
    Config config;
    /// Where the access tokens live: the system's credential store unless a test gives one.
    std::shared_ptr<platform::CredentialStore> credentials;
    /// What was wrong with "companion.json" at its last reading; none while it reads fine.
    std::optional<BrokenSettingsFile> settings_problem = {};
};

/// Resolves the settings folder, loads "companion.json" and saves a given `--url` (after the
/// origin check; a refused one fails before anything is written), `--wow-dir` (made absolute)
/// or new `--flavor-dir` names into it. A broken file gives the defaults and is named in
/// `settings_problem`, for the program to show.
[[nodiscard]] std::expected<AppContext, std::string> open_app_context(
    const ContextOptions& options, std::shared_ptr<platform::CredentialStore> credentials = nullptr);

/// The `url` setting, else the built-in origin, checked and normalised each time.
[[nodiscard]] std::expected<std::string, std::string> server_origin(const AppContext& context);
[[nodiscard]] std::expected<client::ApiClient, std::string> api_client(const AppContext& context);
[[nodiscard]] std::expected<TokenStore, std::string> token_store(const AppContext& context);
/// The stored token of the current origin, read from the credential store every time.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> saved_token(const AppContext& context);

/// Loads "companion.json" again. A missing file gives the defaults; while the file is broken
/// the settings read last stay in force. Returns the problem when the file has just become
/// broken (at the first failing reading after a good one), so that it is shown once.
std::optional<BrokenSettingsFile> reload_config(AppContext& context);

/// Checks and stores a new server origin; returns it normalised. The in-memory value stays
/// changed when the save fails.
[[nodiscard]] std::expected<std::string, std::string> set_server_url(AppContext& context, std::string_view text);

}  // namespace brimvale::companion
