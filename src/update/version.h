#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::update {

/// A release version in SemVer 2.0.0 form; build metadata is not kept.
struct Version {
    std::vector<std::string> pre;
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

enum class Ordering { Less, Equal, Greater };

/// Strict reading of a version text: blanks trimmed, at most 64 bytes, one optional leading
/// "v", build metadata dropped unchecked. No value when the text is not a version.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

/// SemVer 2.0.0 precedence of `a` against `b`.
[[nodiscard]] Ordering compare_versions(const Version& a, const Version& b);

/// True only when both texts parse and `candidate` ranks above `running`.
[[nodiscard]] bool is_newer(std::string_view candidate, std::string_view running);

/// True only when both texts parse to equal precedence ("v0.5.0", "0.5.0+b1" and "0.5.0"
/// name one release).
[[nodiscard]] bool same_version(std::string_view a, std::string_view b);

}  // namespace brimvale::update
