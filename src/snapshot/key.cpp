#include "snapshot/key.h"

#include <fmt/format.h>

namespace brimvale::snapshot {

std::string snapshot_key(const Snapshot& snapshot) {
    return fmt::format("{}/{}/{}", snapshot.flavor, snapshot.character.realm, snapshot.character.name);
}

bool snapshot_key_less(const Snapshot& a, const Snapshot& b) {
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    return snapshot_key(a) < snapshot_key(b);
}

}  // namespace brimvale::snapshot
