#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brimvale::companion {

/// The platform name the device link reports for this build.
#ifdef _WIN32
inline constexpr std::string_view k_device_platform = "windows";
#else
inline constexpr std::string_view k_device_platform = "linux";
#endif

/// The computer's name for the device link, at most 64 characters: "COMPUTERNAME", then
/// "HOSTNAME" (each when set and valid UTF-8; a set but empty value counts), then the
/// system's host name, then "this computer".
[[nodiscard]] std::string device_name();

/// "Can't reach {origin}. Is the Brimvale server running? ({error})" for a network error
/// (an error text longer than 12 bytes that begins "network error"), else `error` unchanged.
[[nodiscard]] std::string unreachable_hint(std::string_view origin, std::string_view error);

/// Whether `url` is one `open_url` opens: it begins "http://" or "https://", in any case.
[[nodiscard]] bool is_web_address(std::string_view url);

/// Opens an http or https URL in the default browser. Any other scheme (a "file:" URL, a
/// custom scheme, a URL the service sent that is not a web page) is refused with a message;
/// a failure to start the opener is reported too, for the caller to ignore or show.
[[nodiscard]] std::expected<void, std::string> open_url(std::string_view url);

}  // namespace brimvale::companion
