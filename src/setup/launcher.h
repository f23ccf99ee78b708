#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brimvale::setup {

/// The game folders named in the launcher's "Battle.net.config": for every string member whose
/// key holds "path" in any letter case (at any depth, arrays taking their own key), the text and
/// then the text joined with "World of Warcraft". The bytes are read as UTF-8 with invalid
/// sequences replaced; a text that is no JSON gives nothing.
[[nodiscard]] std::vector<std::string> battle_net_config_paths(std::string_view bytes);

/// The game folders named in the launcher's "product.db": in every run of printable ASCII that
/// holds "World of Warcraft", the text from the drive letter before its first ":/" (else its
/// first ":\") to the run's end.
[[nodiscard]] std::vector<std::string> product_db_paths(std::string_view bytes);

}  // namespace brimvale::setup
