// Plays a newly installed console program of version 0.5.0 in the update tests: started as
// "version --config-dir <folder>", it confirms its start like the real one, prints its version
// and exits with the code in BRIMVALE_STUB_EXIT (0 when unset). With BRIMVALE_STUB_WAIT_FOR
// set, it starts up only once that file exists (a minute at most).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "update/log.h"
#include "update/markers.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != "version" || std::string_view(argv[2]) != "--config-dir") {
        return 64;
    }
    const std::filesystem::path settings = argv[3];
    const auto install_dir = std::filesystem::absolute(argv[0]).parent_path();
    if (const char* go = std::getenv("BRIMVALE_STUB_WAIT_FOR")) {
        for (int i = 0; i < 600 && !std::filesystem::exists(go); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const brimvale::update::UpdateLog log(settings);
    (void)brimvale::update::startup_check(brimvale::update::updates_dir(settings), install_dir, "0.5.0", log);
#ifdef _WIN32
    // Line ends as the real program writes them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::printf("brimvale-companion 0.5.0\n");
    const char* code = std::getenv("BRIMVALE_STUB_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
