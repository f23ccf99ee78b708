/*
 * Reads variables with getenv, copying the name first because a string_view need not end in NUL.
 */
#include "platform/env.h"

#include <cstdlib>

namespace brimvale::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace brimvale::platform
