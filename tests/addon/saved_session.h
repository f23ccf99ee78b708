#pragma once

#include "test_paths.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// The text of "Brimvale.lua" as the harness's saved-table session writes it (two characters,
// one of them with long non-ASCII texts and every list over its cap), made once per run.
inline const std::string& saved_session_text() {
    static const std::string text = [] {
        namespace fs = std::filesystem;
        const fs::path out = fs::temp_directory_path() / "brimvale-addon-saved";
        fs::create_directories(out);
        const fs::path source(BRIMVALE_SOURCE_DIR);
        const std::string command = "cd '" + (source / "tests" / "addon").string() + "' && '" + BRIMVALE_LUA51 +
                                    "' harness.lua test_saved.lua '" + (source / "src" / "setup" / "addon").string() +
                                    "' '" + out.string() + "' > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out / "Brimvale.lua", std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }();
    return text;
}
