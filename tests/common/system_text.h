#pragma once

// The system's own texts for the file errors that tests provoke.
#include <cerrno>
#include <string>
#include <system_error>

namespace brimvale::test {

/// A file that does not exist.
inline std::string missing_file_text() {
#ifdef _WIN32
    return std::system_category().message(2);  // ERROR_FILE_NOT_FOUND
#else
    return std::generic_category().message(ENOENT);
#endif
}

/// A path whose folder does not exist.
inline std::string missing_folder_text() {
#ifdef _WIN32
    return std::system_category().message(3);  // ERROR_PATH_NOT_FOUND
#else
    return std::generic_category().message(ENOENT);
#endif
}

/// A file where a folder was expected.
inline std::string not_a_folder_text() {
#ifdef _WIN32
    return std::system_category().message(267);  // ERROR_DIRECTORY
#else
    return std::generic_category().message(ENOTDIR);
#endif
}

/// A path through a file as if it were a folder.
inline std::string file_in_the_way_text() {
#ifdef _WIN32
    return std::system_category().message(3);  // ERROR_PATH_NOT_FOUND
#else
    return std::generic_category().message(ENOTDIR);
#endif
}

/// A folder where a file was expected (Windows refuses access to it).
inline std::string a_folder_text() {
#ifdef _WIN32
    return std::system_category().message(5);  // ERROR_ACCESS_DENIED
#else
    return std::generic_category().message(EISDIR);
#endif
}

}  // namespace brimvale::test
