/*
 * Lays out the scratch folder in which a test runs the console program and reads back what it left
 * there. The constructor needs its folders in place before install_opener(), and the destructor
 * removes the whole tree.
 */
#include "sandbox.h"
#include "test_paths.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace brimvale::console_test {
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    // A file that cannot be opened reads as empty text, which opened_addresses() relies on until
    // the opener has first written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

Sandbox::Sandbox() {
    m_root = make_scratch_dir();
    m_home = m_root / "home";
    m_config_dir = m_root / "settings";
    m_bin = m_root / "bin";
    fs::create_directories(m_home);
    fs::create_directories(m_bin);
    fs::copy(fs::path(BRIMVALE_SOURCE_DIR) / "examples" / "game", m_root / "game", fs::copy_options::recursive);
    m_wow_dir = m_root / "game" / "World of Warcraft";
    install_opener();
}

Sandbox::~Sandbox() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::vector<std::string> Sandbox::opened_addresses(std::size_t expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> lines;
    for (;;) {
        lines.clear();
        std::istringstream text(read_text(m_root / "opened.txt"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // At the deadline it returns what has arrived, so a missing address shows in the test's
        // comparison instead of hanging it.
        if (lines.size() >= expected || std::chrono::steady_clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Sandbox::settings_text() const { return read_text(m_config_dir / "companion.json"); }

}  // namespace brimvale::console_test
