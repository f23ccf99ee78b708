/*
 * Reads and changes the player's "improve" choice at a single service path. Both the GET and the
 * POST end in read_improve_state, so they share one idea of a complete state. The consent read by
 * the first is what a caller passes back to switch the choice on, since its hash and version go
 * into the request.
 */
#include "client/improve.h"

#include "json/value.h"
#include "json/write.h"

namespace brimvale::client {
namespace {

constexpr std::string_view k_improve_path = "/api/companion/improve";

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

// For On, consent must hold a value, as it is dereferenced unchecked; send_improve_choice ensures
// this before calling. Off sends only "on": false, even when a consent is given.
std::string choice_body(ImproveChoice choice, const std::optional<Consent>& consent) {
    json::Object body;
    body["on"] = json::Value(choice == ImproveChoice::On);
    if (choice == ImproveChoice::On) {
        body["contentHash"] = json::Value(consent->hash);
        body["version"] = json::Value(consent->version);
    }
    return json::write_compact(json::Value(std::move(body)));
}

}  // namespace

std::optional<ImproveState> read_improve_state(const json::Value& body) {
    const json::Value* consent = body.find("consent");
    if (consent == nullptr || !consent->is_object()) {
        return std::nullopt;
    }
    const auto version = string_member(*consent, "version");
    const auto hash = string_member(*consent, "hash");
    // Version and hash are what a later On must send back, so a consent lacking either is treated
    // as no state at all. A missing text merely becomes an empty string.
    if (!version || !hash) {
        return std::nullopt;
    }
    const auto text = string_member(*consent, "text");
    // Only a JSON true switches this on; a missing member, a number or the string "true" reads as
    // false.
    const json::Value* improve = body.find("improve");
    return ImproveState{
        .consent = {.version = *version, .hash = *hash, .text = text.value_or(std::string())},
        .improve = improve != nullptr && improve->is_bool() && improve->as_bool(),
    };
}

std::expected<std::optional<ImproveState>, ClientError> fetch_improve_state(const ApiClient& client,
                                                                            std::string_view token) {
    auto response = client.get_json(k_improve_path, token);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // Refused tokens and a missing page give an empty optional inside a success, so callers must
    // test both layers.
    switch (response->status) {
    case 200: return read_improve_state(response->body);
    case 401:
    case 403:
    case 404: return std::optional<ImproveState>();
    default: return std::unexpected(ClientError::server(error_code(response->body), response->status));
    }
}

std::expected<std::optional<ImproveState>, ClientError> send_improve_choice(const ApiClient& client,
                                                                            std::string_view token,
                                                                            ImproveChoice choice,
                                                                            const std::optional<Consent>& consent) {
    if (choice == ImproveChoice::On && !consent) {
        return std::unexpected(ClientError::message("read the consent text first"));
    }
    auto response = client.post_json(k_improve_path, token, choice_body(choice, consent));
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (response->status != 200) {
        return std::unexpected(ClientError::server(error_code(response->body), response->status));
    }
    // The service has accepted the choice by now, so none here means an incomplete reply, not a
    // failed change.
    return read_improve_state(response->body);
}

}  // namespace brimvale::client
