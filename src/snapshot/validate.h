#pragma once

#include <expected>
#include <string>

#include "snapshot/records.h"

namespace brimvale::snapshot {

/// Checks a snapshot against the size and text limits that a character must meet before it
/// is uploaded (text lengths in UTF-8 bytes, a limit N lets N pass). Returns the message of
/// the first failing test, in a fixed order; the snapshot itself is only read.
[[nodiscard]] std::expected<void, std::string> validate_snapshot(const Snapshot& snapshot);

}  // namespace brimvale::snapshot
