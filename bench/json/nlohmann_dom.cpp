#include "peers.h"

#include <nlohmann/json.hpp>

namespace brimvale::bench {

bool parse_with_nlohmann(const std::string& text) {
    const auto value = nlohmann::json::parse(text);
    return value.is_object() || value.is_array();
}

}  // namespace brimvale::bench
