/*
 * Supplies the computer's name and the network error text, and opens web pages in the browser.
 * `open_url` hands a URL to the platform only after `is_web_address` has accepted how it begins.
 */
#include "companion/device.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/ascii.h"
#include "base/utf8.h"
#include "platform/browser.h"
#include "platform/env.h"

namespace brimvale::companion {
namespace {

// The first `count` Unicode scalar values of well-formed UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    // `end` counts bytes and `seen` counts characters. Each turn takes one lead byte and then its
    // continuation bytes (10xxxxxx), so the cut never splits a character: with a count of 1, the
    // two bytes C3 A9 are both kept. The callers check the UTF-8 first.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

std::string device_name() {
    // On Windows the variables are read as UTF-16, so any name comes through.
    const platform::SystemEnvironment env;
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
        const auto value = env.get(name);
        if (value && base::is_valid_utf8(*value)) return first_characters(*value, 64);
    }
#ifndef _WIN32
    // The call may fill 255 of the 256 zeroed bytes, so the text is terminated even if the name
    // was cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && base::is_valid_utf8(host)) {
        return first_characters(host, 64);
    }
#endif
    return "this computer";
}

std::string unreachable_hint(std::string_view origin, std::string_view error) {
    // The prefix alone is 13 bytes, so a bare "network error" gets the hint too.
    if (error.size() > 12 && error.starts_with("network error")) {
        return "Can't reach " + std::string(origin) + ". Is the Brimvale server running? (" + std::string(error) + ")";
    }
    return std::string(error);
}

bool is_web_address(std::string_view url) {
    return base::starts_with_ignoring_ascii_case(url, "https://") ||
           base::starts_with_ignoring_ascii_case(url, "http://");
}

std::expected<void, std::string> open_url(std::string_view url) {
    if (!is_web_address(url)) {
        return std::unexpected("refusing to open '" + std::string(url) + "': only http and https pages are opened");
    }
    return platform::open_in_browser(url);
}

}  // namespace brimvale::companion
