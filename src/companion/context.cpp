/*
 * Loads the settings a program runs with and derives from them what is needed to talk to the
 * service. `open_app_context` builds the context; origin, client, token store and token are then
 * worked out from `config.url` at each call, so a changed url counts from the next call on.
 * `reload_config` and `set_server_url` change that same context in place and take no lock.
 */
#include "companion/context.h"

#include "base/path_text.h"

#include <algorithm>

#include "client/origin.h"

namespace brimvale::companion {

std::expected<AppContext, std::string> open_app_context(const ContextOptions& options,
                                                        std::shared_ptr<platform::CredentialStore> credentials) {
    auto dir = resolve_config_dir(options.config_dir);
    if (!dir) return std::unexpected(dir.error());
    auto loaded = Config::read(*dir);
    AppContext context{*dir, std::move(loaded.value),
                       credentials ? std::move(credentials) : std::shared_ptr(platform::make_system_credential_store()),
                       std::move(loaded.broken)};
    // The options are applied in memory first and written by one save at the end. A run without
    // options leaves the file untouched; a given url or game folder counts as a change even when
    // it equals the stored one.
    bool changed = false;
    if (options.url) {
        auto origin = client::normalize_origin(*options.url);
        if (!origin) return std::unexpected(origin.error().to_string());
        context.config.url = std::move(*origin);
        changed = true;
    }
    // A path that can't be made absolute is stored as it was given.
    if (options.wow_dir) {
        // A relative folder would mean another one from another working directory.
        context.config.wow_dir = base::path_to_utf8(base::absolute_path(*options.wow_dir).value_or(*options.wow_dir));
        changed = true;
    }
    for (const auto& name : options.flavor_dirs) {
        auto& names = context.config.flavor_dirs;
        // The search covers names added by earlier turns of this loop, so a new name given twice
        // is stored once. The comparison is exact, letter case included.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        changed = true;
    }
    if (changed) {
        if (auto saved = Config::save(context.config_dir, context.config); !saved) {
            return std::unexpected(saved.error());
        }
    }
    return context;
}

std::expected<std::string, std::string> server_origin(const AppContext& context) {
    // A url read from the file has not passed through `set_server_url`, so it is checked here
    // before use. The view points into the context or at the constant, and both outlive this call.
    const std::string_view origin = context.config.url ? std::string_view(*context.config.url) : k_default_origin;
    auto normalized = client::normalize_origin(origin);
    if (!normalized) return std::unexpected(normalized.error().to_string());
    return std::move(*normalized);
}

std::expected<client::ApiClient, std::string> api_client(const AppContext& context) {
    auto origin = server_origin(context);
    if (!origin) return std::unexpected(origin.error());
    return client::ApiClient(std::move(*origin));
}

std::expected<TokenStore, std::string> token_store(const AppContext& context) {
    auto origin = server_origin(context);
    if (!origin) return std::unexpected(origin.error());
    // The origin becomes part of the store, so after a url change `saved_token` asks for the new
    // origin's token.
    return TokenStore(std::move(*origin), context.credentials);
}

std::expected<std::optional<std::string>, std::string> saved_token(const AppContext& context) {
    auto store = token_store(context);
    if (!store) return std::unexpected(store.error());
    return store->get();
}

std::optional<BrokenSettingsFile> reload_config(AppContext& context) {
    auto loaded = Config::read(context.config_dir);
    if (!loaded.broken) {
        context.config = std::move(loaded.value);
        context.settings_problem.reset();
        return std::nullopt;
    }
    // Must be read before the assignment below, which sets the problem in any case. Readings that
    // go good, broken, broken, good, broken return the problem at the second and the fifth only.
    const bool newly_broken = !context.settings_problem;
    context.settings_problem = std::move(loaded.broken);
    if (!newly_broken) return std::nullopt;
    return context.settings_problem;
}

std::expected<std::string, std::string> set_server_url(AppContext& context, std::string_view text) {
    auto origin = client::normalize_origin(text);
    if (!origin) return std::unexpected(origin.error().to_string());
    // Copied rather than moved, because the same text is returned at the end.
    context.config.url = *origin;
    if (auto saved = Config::save(context.config_dir, context.config); !saved) return std::unexpected(saved.error());
    return std::move(*origin);
}

}  // namespace brimvale::companion
