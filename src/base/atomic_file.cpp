#include "base/atomic_file.h"

namespace brimvale::base {

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                                                 FileAccess access) {
    std::filesystem::path temp = target;
    temp.replace_extension("tmp");
    return write_file_atomic(target, data, temp, access);
}

}  // namespace brimvale::base
