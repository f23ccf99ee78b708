#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brimvale::json {
class Value;
}

namespace brimvale::client {

/// How `ClientError::to_string` begins for a request that got no answer.
inline constexpr std::string_view k_network_error_words = "network error: ";

/// The error of every service-client operation. Its display text is shown to users as it stands
/// and never carries the access token.
struct ClientError {
    enum class Kind {
        Message,     // a text of our own
        Network,     // no HTTP status arrived, or the body could not be read
        Server,      // a status the operation does not expect; `text` holds the reply's error code
        Unexpected,  // a reply of the wrong shape
        Expired,     // the device code expired
        Denied,      // the user denied the link
    };

    Kind kind = Kind::Message;
    std::string text;
    std::uint16_t status = 0;  // Server only

    [[nodiscard]] static ClientError message(std::string text);
    [[nodiscard]] static ClientError network(std::string description);
    [[nodiscard]] static ClientError server(std::string code, std::uint16_t status);
    [[nodiscard]] static ClientError unexpected(std::string text);
    [[nodiscard]] static ClientError expired();
    [[nodiscard]] static ClientError denied();

    /// The user-facing text, e.g. "server returned 500: unknown".
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const ClientError&, const ClientError&) = default;
};

/// `text` in double quotes with backslash escapes (quote, backslash, tab, line feed, carriage
/// return, NUL and other control characters as \u{hex}), as outcomes print their messages.
[[nodiscard]] std::string quote_debug(std::string_view text);

/// The reply body's "error" string (also when empty); "unknown" when there is none.
[[nodiscard]] std::string error_code(const json::Value& body);

}  // namespace brimvale::client
