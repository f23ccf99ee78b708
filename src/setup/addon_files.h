#pragma once

#include <span>
#include <string_view>

namespace brimvale::setup {

/// One file of the game addon as the programs carry it.
struct AddonFile {
    std::string_view name;
    std::string_view contents;
};

/// The addon's files, embedded at build time from the folder "addon" beside this header, in the
/// addon's fixed order (every file is stored as it stands there, CR LF line ends included).
extern const std::span<const AddonFile> ADDON_FILES;

}  // namespace brimvale::setup
