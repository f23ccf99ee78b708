// Plays a freshly installed program in the hand-over tests:
//   new_version_stub <updates folder> <version> confirm|confirm-and-stay|hang|exit:<code>
#include "update/log.h"
#include "update/markers.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// The modes "exit:" and "hang" return before startup_check and so never confirm. Otherwise the
// exit code is 0 for a confirmed start and 1 for any other.
int main(int argc, char** argv) {
    if (argc != 4) {
        return 64;
    }
    const std::filesystem::path updates = argv[1];
    const std::string version = argv[2];
    const std::string mode = argv[3];
    if (mode.starts_with("exit:")) {
        return std::atoi(mode.c_str() + 5);
    }
    if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    // Leftovers are looked for beside the stub, so a test that copies it elsewhere changes the
    // folder that is cleaned.
    const auto install_dir = std::filesystem::absolute(argv[0]).parent_path();
    const brimvale::update::UpdateLog log(updates);
    const auto report = brimvale::update::startup_check(updates, install_dir, version, log);
    if (mode == "confirm-and-stay") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    return report.confirmed ? 0 : 1;
}
