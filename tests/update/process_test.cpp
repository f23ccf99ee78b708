/*
 * Checks the text forms that process handling relies on: the single command line built for Windows
 * and the description of an exit code. The quoting table is compared as text on every platform. On
 * Windows each line is also split by the system and compared with the arguments it was built from.
 */
#include "update/process.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "base/utf16.h"
#endif

namespace brimvale::update {
namespace {

// `line` is the whole command line, so it starts with the quoted program path, which is not in
// `args`.
struct QuotingCase {
    std::vector<std::string> args;
    std::string line;
};

// Each argument comes back whole from CommandLineToArgvW, however it is made.
const QuotingCase k_quoting[] = {
    {{"version"}, R"("C:\Program Files\Brimvale\brimvale-companion.exe" version)"},
    {{"--config-dir", "C:\\Users\\Ærø\\AppData\\Roaming\\Brimvale"},
     R"("C:\Program Files\Brimvale\brimvale-companion.exe" --config-dir C:\Users\Ærø\AppData\Roaming\Brimvale)"},
    {{"two words", ""}, R"("C:\Program Files\Brimvale\brimvale-companion.exe" "two words" "")"},
    {{R"(say "hi")", R"(C:\dir with blanks\)"},
     R"("C:\Program Files\Brimvale\brimvale-companion.exe" "say \"hi\"" "C:\dir with blanks\\")"},
    {{R"(a\\"b)", R"(no\quote\)", "魔兽世界 服务器"},
     R"("C:\Program Files\Brimvale\brimvale-companion.exe" "a\\\\\"b" no\quote\ "魔兽世界 服务器")"},
};

TEST(WindowsCommandLine, QuotesSoThatEachArgumentComesBackWhole) {
    const std::string exe = R"(C:\Program Files\Brimvale\brimvale-companion.exe)";
    for (const QuotingCase& c : k_quoting) {
        const std::string line = windows_command_line(exe, c.args);
        EXPECT_EQ(line, c.line);
#ifdef _WIN32
        int count = 0;
        wchar_t** split = CommandLineToArgvW(base::utf8_to_utf16(line).c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i) back.push_back(base::utf16_to_utf8(split[i]));
        // The strings lie in the one block that the split returned, so they are copied into `back`
        // before it is freed.
        LocalFree(split);
        std::vector<std::string> expected{exe};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(back, expected) << line;
#endif
    }
}

TEST(ExitStatus, CodesWithTheTopBitSetAreHexadecimal) {
    EXPECT_EQ((ExitStatus{ExitStatus::Kind::Code, 3}).describe(), "exit code: 3");
    EXPECT_EQ((ExitStatus{ExitStatus::Kind::Code, 0xC0000005}).describe(), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace brimvale::update
