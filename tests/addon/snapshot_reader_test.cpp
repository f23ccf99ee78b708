// The saved table written by the addon under the test harness, read by the companion's
// saved-variables reader: every character is accepted, with no warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saved_session.h"
#include "snapshot/key.h"
#include "snapshot/saved_variables.h"

namespace {

using brimvale::snapshot::parse_saved_variables;
using brimvale::snapshot::snapshot_key;

// The session overfills its lists, so the round counts below are the caps the addon cuts them to;
// changing a cap there means changing it here.
TEST(AddonSavedVariables, TheSnapshotReaderAcceptsEveryCharacterWithoutAWarning) {
    auto parsed = parse_saved_variables(saved_session_text());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().fmt();
    // Compared with an empty list, not just tested for emptiness, so that a failure prints the
    // warnings.
    EXPECT_EQ(parsed->warnings, std::vector<std::string>{});
    ASSERT_EQ(parsed->snapshots.size(), 2U);
    EXPECT_EQ(snapshot_key(parsed->snapshots[0]), "retail/Silver Hand/Aelwen");
    // The key puts the realm before the name and keeps apostrophe, space and non-ASCII bytes as
    // they are.
    EXPECT_EQ(snapshot_key(parsed->snapshots[1]), "retail/Zul'jin \xC3\x9C/\xC3\x86lw\xC3\xABn");

    const auto& crowded = parsed->snapshots[1];
    EXPECT_EQ(crowded.quest_log.size(), 50U);
    EXPECT_EQ(crowded.completed_quests.size(), 30000U);
    EXPECT_EQ(crowded.reputations.size(), 300U);
    // Has to be an ASSERT: going on would dereference an empty optional.
    ASSERT_TRUE(crowded.action_bars.has_value());
    EXPECT_EQ(crowded.action_bars->slots.size(), 96U);
    ASSERT_TRUE(crowded.spellbook.has_value());
    EXPECT_EQ(crowded.spellbook->known.size(), 300U);
    ASSERT_TRUE(crowded.assisted.has_value());
    EXPECT_EQ(crowded.assisted->usage.size(), 60U);
    EXPECT_EQ(crowded.spells.size(), 300U);
}

}  // namespace
