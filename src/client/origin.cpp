#include "client/origin.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::client {
namespace {

constexpr std::string_view k_example_origin = "https://brimvale.example.com";

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_host_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']'; }

// The host part of `rest`: everything before a trailing ":<digits>" port, else all of it.
std::string_view split_host(std::string_view rest) {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || !all_digits(rest.substr(colon + 1))) {
        return rest;
    }
    if (colon > 0 && rest[colon - 1] == ':') {
        return rest;
    }
    return rest.substr(0, colon);
}

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

std::expected<std::string, ClientError> normalize_origin(std::string_view input) {
    std::string_view s = base::trim_white_space(input);
    while (!s.empty() && s.back() == '/') {
        s.remove_suffix(1);
    }
    const auto fail = [s](std::string_view reason) {
        return std::unexpected(ClientError::message(fmt::format("invalid Thistlemar URL '{}': {}", s, reason)));
    };

    const auto separator = s.find("://");
    if (separator == std::string_view::npos) {
        return fail("missing scheme");
    }
    const std::string_view scheme = s.substr(0, separator);
    const std::string_view rest = s.substr(separator + 3);

    if (rest.find_first_of("/? #@\\") != std::string_view::npos) {
        return fail(fmt::format("use the bare origin, e.g. {}", k_example_origin));
    }
    const std::string_view host = split_host(rest);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) {
        return fail("bad host");
    }
    if (scheme == "http") {
        if (!is_loopback_host(host)) {
            return fail("https is required except for localhost");
        }
    } else if (scheme != "https") {
        return fail("unsupported scheme");
    }
    return std::string(s);
}

}  // namespace brimvale::client
