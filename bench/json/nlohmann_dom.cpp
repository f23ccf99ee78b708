/*
 * Builds and frees a whole DOM within each call, so callers time both.
 */
#include "peers.h"

#include <nlohmann/json.hpp>

namespace brimvale::bench {

bool parse_with_nlohmann(std::string_view text) {
    const auto value = nlohmann::json::parse(text.begin(), text.end());
    // A scalar root such as 42 parses but gives false.
    return value.is_object() || value.is_array();
}

}  // namespace brimvale::bench
