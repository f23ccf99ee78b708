/*
 * Turns a SyncState into JSON text and back, and ties both directions to one file in the settings
 * folder. Loading the file and judging the old one before a save both go through
 * read_sync_state_text, so the same rules decide what can be loaded and what may be overwritten in
 * place. The key names used for writing and for reading must stay equal.
 */
#include "companion/sync_state.h"

#include "companion/settings_file.h"
#include "companion/settings_reader.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {
constexpr const char* k_sync_file = "sync-state.json";
}

std::string sync_state_to_json(const SyncState& state) {
    PrettyObject out;
    out.add_map("uploaded", state.uploaded);
    out.add_list("encounters", state.encounters);
    out.add_text("active", state.active);
    return std::move(out).finish();
}

std::expected<SyncState, std::string> read_sync_state_text(std::string_view text) {
    SyncState state;
    const auto field = [&state](std::string_view key, const json::Value& v) -> bool {
        if (key == "uploaded") return assign_if(settings_text_map(v), state.uploaded);
        if (key == "encounters") return assign_if(settings_text_list(v), state.encounters);
        // Takes whatever key the two tests above let through, so a key added to the list below
        // also needs its own branch before this line.
        return assign_if(settings_optional_text(v), state.active);
    };
    static const std::vector<std::string_view> keys = {"uploaded", "encounters", "active"};
    if (auto read = read_settings_file(text, keys, field); !read) return std::unexpected(std::move(read.error()));
    return state;
}

std::optional<SyncState> parse_sync_state(std::string_view text) {
    auto state = read_sync_state_text(text);
    if (!state) return std::nullopt;
    return std::move(*state);
}

LoadedSettings<SyncState> SyncState::read(const fs::path& config_dir) {
    return load_settings_file<SyncState>(config_dir / k_sync_file, read_sync_state_text);
}

SyncState SyncState::load(const fs::path& config_dir) { return read(config_dir).value; }

std::expected<void, std::string> SyncState::save(const fs::path& config_dir, const SyncState& state) {
    // The lambda tells the save whether the text already on disk still parses.
    return save_settings_file(config_dir / k_sync_file, sync_state_to_json(state),
                              [](std::string_view old) { return read_sync_state_text(old).has_value(); });
}

}  // namespace brimvale::companion
