#include "companion/sync_state.h"

#include "base/atomic_file.h"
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

std::optional<SyncState> parse_sync_state(std::string_view text) {
    SyncState state;
    const auto field = [&state](std::string_view key, const json::Value& v) -> bool {
        if (key == "uploaded") return assign_if(settings_text_map(v), state.uploaded);
        if (key == "encounters") return assign_if(settings_text_list(v), state.encounters);
        return assign_if(settings_optional_text(v), state.active);
    };
    static const std::vector<std::string_view> keys = {"uploaded", "encounters", "active"};
    if (!read_settings_file(text, keys, field)) return std::nullopt;
    return state;
}

SyncState SyncState::load(const fs::path& config_dir) {
    auto text = base::read_file(config_dir / k_sync_file);
    if (!text) return {};
    return parse_sync_state(*text).value_or(SyncState{});
}

std::expected<void, std::string> SyncState::save(const fs::path& config_dir, const SyncState& state) {
    return save_settings_file(config_dir / k_sync_file, sync_state_to_json(state));
}

}  // namespace brimvale::companion
