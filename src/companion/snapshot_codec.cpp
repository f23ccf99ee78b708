#include "companion/snapshot_codec.h"

#include "json/record.h"
#include "snapshot/writing.h"

namespace brimvale::companion {

std::string snapshot_to_json(const snapshot::Snapshot& snapshot) { return snapshot::record_to_json(snapshot); }

std::expected<snapshot::Snapshot, std::string> snapshot_from_json(std::string_view text) {
    // Records are read straight from the text; list values are read whole and then by the
    // lenient list rule, with a failure placed at the end of the list's value.
    auto snapshot = json::record_from_text<snapshot::Snapshot>(text, json::ParseOptions{.max_depth = 128});
    if (!snapshot) return std::unexpected(snapshot.error().to_string());
    return std::move(*snapshot);
}

}  // namespace brimvale::companion
