/*
 * Finds or creates the settings folder and converts the user settings to and from the JSON text of
 * one file in it. `read_config_text` is the only parser: reading, the reason-free variants and the
 * check of an old file before saving all go through it. `config_to_json` is its counterpart for
 * writing. The shared settings helpers do the file access, while this code supplies the keys, the
 * field types and the checks on text.
 */
#include "companion/config.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/utf8.h"
#include "companion/settings_file.h"
#include "companion/settings_reader.h"
#include "platform/known_folders.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

constexpr const char* k_config_file = "companion.json";

// A folder that exists as a real directory; a symbolic link to one does not count, since
// renaming it would move the link rather than the settings.
bool is_real_directory(const fs::path& p) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    return !ec && fs::is_directory(status);
}

}  // namespace

std::expected<fs::path, std::string> resolve_config_dir(const std::optional<fs::path>& override_dir) {
    fs::path dir;
    if (override_dir) {
        dir = *override_dir;
    } else {
        const auto roaming = platform::roaming_app_data_dir();
        if (!roaming) return std::unexpected(std::string("no OS config folder"));
        dir = *roaming / "Brimvale";
        std::error_code ec;
        // The link itself is examined and not its target, so even a dangling link under the new
        // name counts as present and the legacy folder is left alone.
        const bool exists = fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec;
        const fs::path legacy = *roaming / "Thistlemar";
        if (!exists && is_real_directory(legacy)) {
            fs::rename(legacy, dir, ec);
            // A failed migration is not fatal: keep using the legacy folder for this run.
            if (ec) dir = legacy;
        }
    }
    std::error_code ec;
    // Must be asked before the folder is created, because afterwards it exists in either case and
    // a new folder could not be told from an old one.
    const bool existed = fs::exists(fs::symlink_status(dir, ec));
    fs::create_directories(dir, ec);
    // The second test catches a path that is taken by something other than a folder when creation
    // itself reported no error; the message then is the system's text for "file exists".
    if (ec || !fs::is_directory(dir)) {
        const std::string why = ec ? ec.message() : std::make_error_code(std::errc::file_exists).message();
        return std::unexpected(fmt::format("cannot create {}: {}", base::path_to_utf8(dir), why));
    }
    // The folder holds the user's characters and sync state: the owner's alone. A folder that
    // the user named and that was there already keeps the access it has.
    if (!existed || !override_dir) fs::permissions(dir, fs::perms::owner_all, ec);
    return dir;
}

// All texts are checked before any output is built, so a bad one yields an error and no partial
// JSON. An unset optional counts as valid.
std::expected<std::string, std::string> config_to_json(const Config& config) {
    const auto valid = [](const std::optional<std::string>& s) { return !s || base::is_valid_utf8(*s); };
    const bool lists_valid = std::all_of(config.flavor_dirs.begin(), config.flavor_dirs.end(),
                                         [](const std::string& s) { return base::is_valid_utf8(s); });
    if (!valid(config.url) || !valid(config.wow_dir) || !lists_valid) {
        return std::unexpected(std::string("path contains invalid unicode characters"));
    }
    PrettyObject out;
    out.add_text("url", config.url);
    out.add_text("wow_dir", config.wow_dir);
    out.add_list("flavor_dirs", config.flavor_dirs);
    out.add_bool("paused", config.paused);
    out.add_bool("combat_enabled", config.combat_enabled);
    out.add_uint("combat_idle_secs", config.combat_idle_secs);
    out.add_bool("raw_logs_enabled", config.raw_logs_enabled);
    return std::move(out).finish();
}

std::expected<Config, std::string> read_config_text(std::string_view text) {
    Config config;
    // Stores one value in its field and returns whether it had the right type. `config` is
    // captured by reference, so fields may already be filled when a later one fails; the partial
    // record is then discarded with the error.
    const auto field = [&config](std::string_view key, const json::Value& v) -> bool {
        if (key == "url") return assign_if(settings_optional_text(v), config.url);
        if (key == "wow_dir") return assign_if(settings_optional_text(v), config.wow_dir);
        if (key == "flavor_dirs") return assign_if(settings_text_list(v), config.flavor_dirs);
        if (key == "paused") return assign_if(settings_bool(v), config.paused);
        if (key == "combat_enabled") return assign_if(settings_bool(v), config.combat_enabled);
        if (key == "combat_idle_secs") return assign_if(settings_uint(v), config.combat_idle_secs);
        // There is no key test here: any key not matched above sets `raw_logs_enabled`. A key
        // added to the list below therefore needs its own line before this one.
        return assign_if(settings_bool(v), config.raw_logs_enabled);
    };
    static const std::vector<std::string_view> keys = {"url",    "wow_dir",        "flavor_dirs",     "paused",
                                                       "combat_enabled", "combat_idle_secs", "raw_logs_enabled"};
    if (auto read = read_settings_file(text, keys, field); !read) return std::unexpected(std::move(read.error()));
    return config;
}

std::optional<Config> parse_config(std::string_view text) {
    auto config = read_config_text(text);
    if (!config) return std::nullopt;
    return std::move(*config);
}

LoadedSettings<Config> Config::read(const fs::path& config_dir) {
    return load_settings_file<Config>(config_dir / k_config_file, read_config_text);
}

Config Config::load(const fs::path& config_dir) { return read(config_dir).value; }

std::expected<void, std::string> Config::save(const fs::path& config_dir, const Config& config) {
    auto text = config_to_json(config);
    // Returns before the file is touched, so settings that cannot be written as JSON leave the
    // saved ones as they were.
    if (!text) return std::unexpected(text.error());
    // Tells the helper whether the text already on disk still parses by the same rules as a normal
    // read.
    return save_settings_file(config_dir / k_config_file, *text,
                              [](std::string_view old) { return read_config_text(old).has_value(); });
}

// 1 to 120 pass unchanged and 500 gives 120. The cap is applied to the unsigned value before the
// conversion, so a huge number cannot overflow the signed count of seconds.
std::chrono::seconds combat_idle_time(std::uint64_t combat_idle_secs) {
    if (combat_idle_secs == 0) return std::chrono::seconds(7);
    return std::chrono::seconds(std::min<std::uint64_t>(combat_idle_secs, 120));
}

}  // namespace brimvale::companion
