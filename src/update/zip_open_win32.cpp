#include "update/zip_reader.h"

namespace brimvale::update {

// No MinGW build of libzip is to be had: Windows reads packages with our own reader.
std::expected<std::unique_ptr<ZipReader>, std::string> open_zip(const std::filesystem::path& archive) {
    return open_zip_inflate(archive);
}

}  // namespace brimvale::update
