#include "client/origin.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace brimvale::client {
namespace {

constexpr std::string_view k_example_origin = "https://brimvale.example.com";

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_host_char(char c) { return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']'; }

struct HostAndPort {
    std::string_view host;
    /// The digits after the host's ":", possibly none; empty also when no port was split off.
    std::string_view port;
};

// Splits a trailing ":<digits>" port off `rest`; without one the host is all of it.
HostAndPort split_host(std::string_view rest) {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || !all_digits(rest.substr(colon + 1))) {
        return {rest, {}};
    }
    if (colon > 0 && rest[colon - 1] == ':') {
        return {rest, {}};
    }
    return {rest.substr(0, colon), rest.substr(colon + 1)};
}

// A port the network can reach: 1 to 65535 (leading zeros allowed, as the client reads them).
bool is_valid_port(std::string_view digits) {
    std::uint32_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return false;
    }
    return value >= 1;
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
    // Schemes are case-insensitive; the stored origin carries the lower-case form.
    const std::string scheme = base::ascii_lower(s.substr(0, separator));
    const std::string_view rest = s.substr(separator + 3);

    if (rest.find_first_of("/? #@\\") != std::string_view::npos) {
        return fail(fmt::format("use the bare origin, e.g. {}", k_example_origin));
    }
    const auto [host, port] = split_host(rest);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) {
        return fail("bad host");
    }
    // An origin that ends in ":" names no port and keeps the default one.
    if (!port.empty() && !is_valid_port(port)) {
        return fail("bad port");
    }
    if (scheme == "http") {
        if (!is_loopback_host(host)) {
            return fail("https is required except for localhost");
        }
    } else if (scheme != "https") {
        return fail("unsupported scheme");
    }
    return scheme + "://" + std::string(rest);
}

}  // namespace brimvale::client
