/*
 * Reads and changes the "improve" choice kept by the service. Each function takes the stored token
 * first, then a client for the configured origin, then the service's current state, and stops at
 * the first step that fails with that step's error text. No result is kept between calls, so each
 * one asks the service again.
 */
#include "companion/consent.h"

#include "client/improve.h"
#include "companion/context.h"

namespace brimvale::companion {
std::expected<bool, std::string> set_improve_consent(const AppContext& context, bool on) {
    auto token = saved_token(context);
    if (!token) return std::unexpected(token.error());
    // An error above means the origin or the store failed; an empty optional means no token is
    // stored. A choice can't be sent without a token, so that is an error here, while the two
    // readers below take it as an ordinary answer.
    if (!*token) return std::unexpected(std::string("not linked: run `link` first"));
    auto api = api_client(context);
    if (!api) return std::unexpected(api.error());
    auto state = client::fetch_improve_state(*api, **token);
    if (!state) return std::unexpected(state.error().to_string());
    std::optional<client::Consent> consent;
    // Without a state the consent stays empty and the choice is still passed on, so turning off
    // needs no consent text from here.
    if (*state) consent = (*state)->consent;
    auto answer = client::send_improve_choice(*api, **token, on ? client::ImproveChoice::On : client::ImproveChoice::Off,
                                              consent);
    if (!answer) return std::unexpected(answer.error().to_string());
    // The service's flag wins over the request: asked for on and answered with `improve` false,
    // the result is false.
    return *answer ? (*answer)->improve : on;
}

std::expected<ImproveStatus, std::string> improve_status(const AppContext& context) {
    auto token = saved_token(context);
    if (!token) return std::unexpected(token.error());
    if (!*token) return ImproveStatus::Unknown;
    auto api = api_client(context);
    if (!api) return std::unexpected(api.error());
    auto state = client::fetch_improve_state(*api, **token);
    if (!state) return std::unexpected(state.error().to_string());
    if (!*state) return ImproveStatus::Unknown;
    return (*state)->improve ? ImproveStatus::On : ImproveStatus::Off;
}

std::expected<std::optional<std::string>, std::string> show_consent_text(const AppContext& context) {
    auto token = saved_token(context);
    if (!token) return std::unexpected(token.error());
    if (!*token) return std::optional<std::string>();
    auto api = api_client(context);
    if (!api) return std::unexpected(api.error());
    auto state = client::fetch_improve_state(*api, **token);
    if (!state) return std::unexpected(state.error().to_string());
    if (!*state) return std::optional<std::string>();
    return std::optional<std::string>((*state)->consent.text);
}

}  // namespace brimvale::companion
