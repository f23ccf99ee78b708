#pragma once

// What may stand at a file's name instead of a regular file, each something that a careless
// write waits on for ever or sends elsewhere. Linux only: Windows has no such names in a folder.
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace brimvale::test {

struct NonRegular {
    const char* what;
    /// Puts it at `at`; what it leads to lies beside, at `at` with ".target" added.
    void (*place)(const std::filesystem::path& at);
};

inline void make_pipe(const std::filesystem::path& at) { ::mkfifo(at.c_str(), 0600); }

inline const NonRegular k_non_regular[] = {
    {"a pipe", make_pipe},
    {"a link to a pipe",
     [](const std::filesystem::path& at) {
         const std::filesystem::path pipe = at.string() + ".target";
         make_pipe(pipe);
         std::filesystem::create_symlink(pipe, at);
     }},
    {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
};

/// The type of what stands at `path` itself, links not followed.
inline std::filesystem::file_type own_type(const std::filesystem::path& path) {
    return std::filesystem::symlink_status(path).type();
}

}  // namespace brimvale::test
