#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "snapshot/records.h"

namespace brimvale::companion {

/// The snapshot as compact JSON text, keys in declaration order, nothing before or after the
/// object: the state upload's body, its outbox copy and the character's last copy.
[[nodiscard]] std::string snapshot_to_json(const snapshot::Snapshot& snapshot);

/// Reads one snapshot text: only space, tab, line feed and carriage return around and between
/// tokens (a byte-order mark is refused), arrays and objects nested at most 128 levels, nothing
/// but whitespace after the value. The error is "{reason} at line {} column {}"; no partial
/// record is returned.
[[nodiscard]] std::expected<snapshot::Snapshot, std::string> snapshot_from_json(std::string_view text);

}  // namespace brimvale::companion
