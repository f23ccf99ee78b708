/*
 * Holds what running a program in tests needs on every system: scratch folders, whole-file reads
 * and writes, and access to a child's output. The child writes to files, so each call of out() or
 * err() rereads them from the start and wait_for_out can poll for text. run_to_end joins the
 * pieces: start, wait, collect.
 */
#include "program.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brimvale::console::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

ScratchDir::ScratchDir() {
    // Separates folders made within this process, also from several threads; the random number
    // separates processes.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("brimvale-console-run-" + std::to_string(random()) + "-" +
                                                                std::to_string(counter++));
        std::error_code ec;
        // Gives false for a folder that already exists, so one belonging to another run is not
        // taken over and the next attempt picks a new name.
        if (fs::create_directory(candidate, ec)) m_path = candidate;
    }
    if (m_path.empty()) throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports failures without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that is missing or empty gives an empty string, so polling may begin before any
    // output exists.
    text << file.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Program::out() const { return read_text(m_out); }
std::string Program::err() const { return read_text(m_err); }

bool Program::wait_for_out(std::string_view text, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Looks before checking the time, so even a zero timeout reads the output once.
    while (out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Finished run_to_end(const fs::path& exe, const std::vector<std::string>& args, const fs::path& out_prefix) {
    Program program(exe, args, out_prefix);
    const auto code = program.wait_for(60s);
    // A code of -1 means the 60 s ran out. The output so far is still returned, and the destructor
    // of `program` then ends it.
    return Finished{code.value_or(-1), program.out(), program.err()};
}

}  // namespace brimvale::console::testing
