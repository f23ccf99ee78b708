#pragma once

#include <string>

#include "snapshot/records.h"

namespace brimvale::snapshot {

/// "{flavor}/{realm}/{name}": the key under which a character's snapshots are filed.
[[nodiscard]] std::string snapshot_key(const Snapshot& snapshot);

/// Byte-wise (unsigned) order of the snapshot keys; a prefix sorts first, equal keys are not less.
[[nodiscard]] bool snapshot_key_less(const Snapshot& a, const Snapshot& b);

}  // namespace brimvale::snapshot
