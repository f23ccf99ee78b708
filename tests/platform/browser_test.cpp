/*
 * Puts a shell script named xdg-open first on PATH, has open_in_browser start it, and checks what
 * URL it got and what reached this process's output. Script and test meet through a file in the
 * temporary folder: the test polls for it and ends the capture only afterwards. PATH belongs to
 * the whole process, so the old value goes back before an assertion can leave the test.
 */
#include "platform/browser.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OpenInBrowser, TheOpenersOutputStaysOffTheTerminal) {
    TempDir dir;
    // A stand-in opener that complains on both streams, then notes the URL it was given.
    const fs::path opener = dir.path() / "xdg-open";
    // The unnamed stream closes at the end of this statement, so the script is complete before it
    // is started. Its final mv makes `opened` appear with the whole URL in it, so the polling
    // below cannot meet a half-written note.
    std::ofstream(opener) << "#!/bin/sh\n"
                             "echo \"xdg-open: no method available for opening '$1'\"\n"
                             "echo complaint >&2\n"
                             "printf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                             "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n";
    // Without the execute bit the PATH search would pass over the script.
    fs::permissions(opener, fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto opened = open_in_browser("https://brimvale.example.com/link?code=AB-12");
    // The opener runs on its own; wait (bounded) for the note it leaves when done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir.path() / "opened") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ::setenv("PATH", old_path.c_str(), 1);

    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(read_text(dir.path() / "opened"), "https://brimvale.example.com/link?code=AB-12");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace brimvale::platform
