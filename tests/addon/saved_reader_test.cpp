// The saved table written by the addon under the test harness, read back by the companion's
// own Lua data reader: every character arrives, and no text needed repairing.
#include <gtest/gtest.h>

#include <string>

#include "luatable/parse.h"
#include "saved_session.h"

namespace {

using brimvale::json::Value;

// Texts the reader had to repair hold the replacement character.
void expect_clean_texts(const Value& v, const std::string& path) {
    if (v.is_string()) {
        EXPECT_EQ(v.as_string().find("\xEF\xBF\xBD"), std::string::npos) << path;
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.as_array().size(); ++i) expect_clean_texts(v.as_array()[i], path + "[" + std::to_string(i) + "]");
    } else if (v.is_object()) {
        for (const auto& [key, member] : v.as_object()) expect_clean_texts(member, path + "." + std::string(key));
    }
}

TEST(AddonSavedVariables, EveryCharacterReadsBackWithCleanTexts) {
    auto globals = brimvale::luatable::parse(saved_session_text());
    ASSERT_TRUE(globals.has_value()) << globals.error().fmt();
    const auto db = globals->find("BrimvaleDB");
    ASSERT_NE(db, globals->end());
    EXPECT_EQ(globals->count("ThistlemarCompanionDB"), 0U);
    const Value* chars = db->second.find("chars");
    ASSERT_NE(chars, nullptr);
    ASSERT_TRUE(chars->is_object());
    ASSERT_EQ(chars->as_object().size(), 2U);

    const Value& crowded = chars->as_object().at("\xC3\x86lw\xC3\xABn-Zul'jin \xC3\x9C");
    EXPECT_TRUE(crowded.find("capturedAt")->is_integer());
    EXPECT_EQ(crowded.find("character")->find("level")->as_int64(), 42);
    EXPECT_TRUE(crowded.find("zone")->find("x")->is_float());
    const Value& quests = *crowded.find("questLog");
    ASSERT_TRUE(quests.is_array());
    EXPECT_EQ(quests.as_array().size(), 50U);
    EXPECT_LE(quests.as_array()[0].find("title")->as_string().size(), 200U);
    EXPECT_EQ(crowded.find("completedQuests")->as_array().size(), 30000U);
    EXPECT_EQ(crowded.find("actionBars")->find("slots")->as_array().size(), 96U);
    expect_clean_texts(chars->as_object().begin()->second, "chars.first");
    expect_clean_texts(crowded, "chars.crowded");
}

}  // namespace
