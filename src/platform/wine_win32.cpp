#include "platform/wine.h"

namespace brimvale::platform {

// A Windows program sees Windows, also when it runs under Wine: no prefix to look into.
std::optional<std::filesystem::path> wine_prefix(const Environment&) { return std::nullopt; }

std::optional<std::filesystem::path> wine_roaming_app_data(const std::filesystem::path&, const Environment&) {
    return std::nullopt;
}

std::optional<std::filesystem::path> wine_program_data(const std::filesystem::path&) { return std::nullopt; }

}  // namespace brimvale::platform
