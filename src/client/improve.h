#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "client/api_client.h"
#include "client/error.h"

namespace brimvale::client {

/// The consent text the service shows, named by its version and hash.
struct Consent {
    std::string version;
    std::string hash;
    std::string text;

    friend bool operator==(const Consent&, const Consent&) = default;
};

/// The "Help improve" state: the current consent text and the player's choice.
struct ImproveState {
    Consent consent;
    bool improve = false;

    friend bool operator==(const ImproveState&, const ImproveState&) = default;
};

enum class ImproveChoice { Off, On };

/// Reads an `ImproveState` from a reply body; none when it lacks a "consent" object with string
/// "version" and "hash".
[[nodiscard]] std::optional<ImproveState> read_improve_state(const json::Value& body);

/// GET "/api/companion/improve". None when the reply is incomplete or the token is refused
/// (401, 403) or the service has no such page (404); `Server` for other statuses.
[[nodiscard]] std::expected<std::optional<ImproveState>, ClientError> fetch_improve_state(const ApiClient& client,
                                                                                          std::string_view token);

/// POSTs the choice to "/api/companion/improve". Turning it on names the consent agreed to and
/// without one fails with "read the consent text first", sending nothing. Any status but 200 is
/// `Server`.
[[nodiscard]] std::expected<std::optional<ImproveState>, ClientError> send_improve_choice(
    const ApiClient& client, std::string_view token, ImproveChoice choice, const std::optional<Consent>& consent);

}  // namespace brimvale::client
