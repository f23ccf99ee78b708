#include "setup/marker.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "../platform/temp_dir.h"

namespace brimvale::setup {
namespace {

// The addon's interpreter runs on Linux only; the text written is the same on both systems.
#ifndef _WIN32
// Loads the marker file the way the game does (the addon name and its namespace table as the
// chunk's arguments) and prints what it defined, one field a line.
std::string load_in_lua(const std::filesystem::path& marker_file, const std::filesystem::path& dir) {
    const auto script = dir / "load.lua";
    std::ofstream(script) << "local ns = {}\n"
                             "assert(loadfile(arg[1]))('Brimvale', ns)\n"
                             "local m = ns.AppMarker\n"
                             "io.write(m.appVersion, '\\n', tostring(m.linked), '\\n', tostring(m.linkedAs), '\\n',\n"
                             "         tostring(m.writtenAt))\n";
    const std::string command = std::string(BRIMVALE_LUA51) + " '" + script.string() + "' '" + marker_file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return status == 0 ? out : "lua failed: " + out;
}

#endif

TEST(AppMarker, TextHasThreeLinesWithoutCarriageReturns) {
    EXPECT_EQ(app_marker_text({"0.4.0", std::nullopt, 1765900000}),
              "-- Written by the Brimvale Companion app (do not edit). Setup.lua reads it.\n"
              "local _, ns = ...\n"
              "ns.AppMarker = { appVersion = \"0.4.0\", linked = false, linkedAs = nil, writtenAt = 1765900000 }\n");
    EXPECT_EQ(app_marker_text({"0.4.0", "Ann", 0}),
              "-- Written by the Brimvale Companion app (do not edit). Setup.lua reads it.\n"
              "local _, ns = ...\n"
              "ns.AppMarker = { appVersion = \"0.4.0\", linked = true, linkedAs = \"Ann\", writtenAt = 0 }\n");
}

// `text` between double quotes. Appended, since GCC 12 at -O3 takes "\"" + text for an
// overlapping copy (-Wrestrict).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

TEST(AppMarker, QuotingDropsControlsCutsAtSixtyFourCharactersThenEscapes) {
    const std::string seventy_e_acute = [] {
        std::string s;
        for (int i = 0; i < 70; ++i) s += "\xC3\xA9";
        return s;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\r\x7f", "\"linefeedtab\""},
        {"next\xC2\x85line \xC2\xA0kept", "\"nextline \xC2\xA0kept\""},
        {std::string("nul\0x", 5), "\"nulx\""},
        {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {seventy_e_acute, quoted(seventy_e_acute.substr(0, 128))},
        {std::string(64, '"') + "tail", quoted([] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\\\"";
             return s;
         }())},
    };
    for (const auto& [input, quoted] : cases) {
        EXPECT_EQ(lua_quote(input), quoted) << input;
    }
}

#ifndef _WIN32
TEST(AppMarker, LuaReadsBackTheNameWhateverItHolds) {
    TempDir dir;
    const auto addons = dir.path() / "AddOns";
    std::filesystem::create_directories(addons / "Brimvale");
    const std::string seventy(70, 'n');
    const std::pair<std::string, std::string> cases[] = {
        {"Quote\"Name", "Quote\"Name"},
        {"Back\\slash\\", "Back\\slash\\"},
        {"Line\nFeed", "LineFeed"},
        {"Next\xC2\x85Line", "NextLine"},
        {"Bad\xFF\xFE", "Bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\\"]]\" .. os.exit(3) --", "\\\"]]\" .. os.exit(3) --"},
        {seventy, seventy.substr(0, 64)},
    };
    for (const auto& [name, expected] : cases) {
        ASSERT_TRUE(write_app_marker(addons, {"0.4.0", name, 1765900000}));
        EXPECT_EQ(load_in_lua(addons / "Brimvale" / "AppMarker.lua", dir.path()),
                  "0.4.0\ntrue\n" + expected + "\n1765900000")
            << name;
    }
    ASSERT_TRUE(write_app_marker(addons, {"0.4.0", std::nullopt, 7}));
    EXPECT_EQ(load_in_lua(addons / "Brimvale" / "AppMarker.lua", dir.path()), "0.4.0\nfalse\nnil\n7");
}
#endif

TEST(AppMarker, MissingAddonFolderIsNotInstalled) {
    TempDir dir;
    const auto addons = dir.path() / "AddOns";
    EXPECT_EQ(write_app_marker(addons, {"0.4.0", std::nullopt, 0}).error(),
              (addons / "Brimvale").string() + " is not installed");
    EXPECT_FALSE(std::filesystem::exists(addons));
}

}  // namespace
}  // namespace brimvale::setup
