#pragma once

#include <string>

#include "snapshot/records.h"

namespace brimvale::snapshot {

/// 64 lowercase hexadecimal digits: the SHA-256 of the snapshot's compact JSON text with
/// `capturedAt` set to 0, so that it changes with anything but the capture time. The
/// caller's snapshot is not changed. Never fails.
[[nodiscard]] std::string snapshot_fingerprint(const Snapshot& snapshot);

}  // namespace brimvale::snapshot
