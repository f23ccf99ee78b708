#pragma once

#include <optional>
#include <string>
#include <vector>

#include "snapshot/records.h"

namespace brimvale::snapshot {

/// Short readable lines of what changed between a character's previous snapshot and its
/// current one, in a fixed order; empty when nothing watched changed. Without a previous
/// snapshot, one "new character: ..." line. Reads both snapshots only; never fails.
[[nodiscard]] std::vector<std::string> snapshot_changes(const std::optional<Snapshot>& previous,
                                                        const Snapshot& current);

}  // namespace brimvale::snapshot
