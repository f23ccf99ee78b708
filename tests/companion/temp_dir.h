#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>

#include "base/utf16.h"
#endif

namespace brimvale::companion::testing {

/// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("brimvale-" + std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Writes `text` to `path`, creating the folders above it.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Sets (or unsets, with nullptr) an environment variable of the process.
inline void set_variable(const char* name, const char* value) {
#ifdef _WIN32
    // The system's copy of the environment, which the program reads, and the C library's,
    // which drops empty variables.
    const std::wstring wide_name = base::utf8_to_utf16(name);
    const std::wstring wide_value = value ? base::utf8_to_utf16(value) : std::wstring();
    (void)_wputenv_s(wide_name.c_str(), wide_value.c_str());
    SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
#else
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

/// Sets (or unsets, with nullptr) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        set_variable(name, value);
    }
    ~ScopedEnv() { set_variable(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace brimvale::companion::testing
