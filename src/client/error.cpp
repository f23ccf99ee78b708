/*
 * Builds the errors that the client operations return and turns them into text. The factories set
 * the kind together with the fields it uses, and to_string later picks its wording by that kind.
 * error_code pulls the service's own code out of a reply, ready for ClientError::server, and
 * quote_debug escapes text for printing.
 */
#include "client/error.h"

#include <fmt/format.h>

#include "json/value.h"

namespace brimvale::client {

ClientError ClientError::message(std::string text) { return {Kind::Message, std::move(text), 0}; }
ClientError ClientError::network(std::string description) { return {Kind::Network, std::move(description), 0}; }
ClientError ClientError::server(std::string code, std::uint16_t status) { return {Kind::Server, std::move(code), status}; }
ClientError ClientError::unexpected(std::string text) { return {Kind::Unexpected, std::move(text), 0}; }
ClientError ClientError::expired() { return {Kind::Expired, {}, 0}; }
ClientError ClientError::denied() { return {Kind::Denied, {}, 0}; }

std::string ClientError::to_string() const {
    switch (kind) {
    case Kind::Message: return text;
    case Kind::Network: return fmt::format("{}{}", k_network_error_words, text);
    case Kind::Server: return fmt::format("server returned {}: {}", status, text);
    case Kind::Unexpected: return fmt::format("unexpected response: {}", text);
    case Kind::Expired: return "the code expired; run `link` again";
    case Kind::Denied: return "linking was denied on the website";
    }
    // Reached only if kind holds a value outside the enumeration.
    return text;
}

std::string quote_debug(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string error_code(const json::Value& body) {
    const json::Value* error = body.find("error");
    if (error != nullptr && error->is_string()) {
        return std::string(error->as_string());
    }
    return "unknown";
}

}  // namespace brimvale::client
