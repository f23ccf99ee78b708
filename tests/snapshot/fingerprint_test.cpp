/*
 * Pins down snapshot_fingerprint: a SHA-256 over the snapshot's compact JSON text with the capture
 * time set to 0. A fixture is read into a Snapshot, checked against a known hash, then edited in
 * copies to see which edits leave the hash alone and which must change it.
 */
#include "snapshot/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "sample.h"
#include "snapshot/reading.h"

namespace brimvale::snapshot {
namespace {

// An unreadable record is reported by EXPECT and replaced by an empty Snapshot, because the ASSERT
// macros cannot be used in a function that returns a value.
Snapshot golden() {
    auto value = json::parse(testing::read_fixture("saved_variables/one_character.json"));
    EXPECT_TRUE(value.has_value());
    auto snapshot = read_record_value<Snapshot>(std::move(*value));
    EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error());
    return snapshot ? *snapshot : Snapshot{};
}

TEST(SnapshotFingerprint, HashesTheCompactTextWithTheCaptureTimeCleared) {
    const Snapshot snapshot = golden();
    // sha256sum of one_character.json with "capturedAt":0.
    EXPECT_EQ(snapshot_fingerprint(snapshot), "cabe3f67ba3493487d0193b8c576f9a495f3e3566972ebf1d0b4579f46715363");
    // Clearing the time for the hash must not touch the caller's snapshot.
    EXPECT_EQ(snapshot.captured_at, 1700000000);

    Snapshot later = snapshot;
    later.captured_at = 1800000000;
    EXPECT_EQ(snapshot_fingerprint(later), snapshot_fingerprint(snapshot));
}

TEST(SnapshotFingerprint, AnyChangeToTheWrittenTextChangesIt) {
    const Snapshot snapshot = golden();
    const std::string original = snapshot_fingerprint(snapshot);
    const std::vector<std::function<void(Snapshot&)>> changes = {
        [](Snapshot& s) { s.money += 1; },
        [](Snapshot& s) { std::ranges::reverse(s.completed_quests); },
        [](Snapshot& s) { s.bind.reset(); },
        [](Snapshot& s) { s.leveling->lfg->as_object()["extra"] = json::Value(nullptr); },
        [](Snapshot& s) { s.quest_log[0].waypoint->x = 45.25; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        Snapshot changed = snapshot;
        changes[i](changed);
        const std::string fingerprint = snapshot_fingerprint(changed);
        EXPECT_NE(fingerprint, original);
        // The 32 bytes of a SHA-256, written as two hex digits each.
        EXPECT_EQ(fingerprint.size(), 64u);
        EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

}  // namespace
}  // namespace brimvale::snapshot
