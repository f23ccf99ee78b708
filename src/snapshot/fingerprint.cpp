#include "snapshot/fingerprint.h"

#include "base/sha256.h"
#include "snapshot/writing.h"

namespace brimvale::snapshot {

std::string snapshot_fingerprint(const Snapshot& snapshot) {
    // A copy keeps the caller's record whole while the capture time is cleared.
    Snapshot copy = snapshot;
    copy.captured_at = 0;
    std::string text;
    text.reserve(128);
    write_record(text, copy);
    return base::sha256_hex(text);
}

}  // namespace brimvale::snapshot
