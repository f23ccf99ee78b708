/*
 * Makes the refusal of a non-regular file a std::error_code with its own category.
 */
#include "base/file.h"

#include <string>

namespace brimvale::base {
namespace {

class FileCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "brimvale.file"; }
    [[nodiscard]] std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_regular_file_error() {
    // Static because returned codes keep a pointer to it.
    static const FileCategory category;
    // Nonzero, since 0 would test as success.
    return {1, category};
}

}  // namespace brimvale::base
