#pragma once

#include <expected>
#include <optional>
#include <string>

namespace brimvale::companion {

struct AppContext;

/// "Help improve" as the front ends show it.
enum class ImproveStatus { Off = 0, On = 1, Unknown = 2 };

/// Fetches the consent, then sends the choice with it. The service's resulting flag, or the
/// choice itself when the answer carried no state. Errors: "not linked: run `link` first",
/// the origin's, the credential store's or the service client's text ("read the consent text
/// first" when turning on without a consent to agree to).
[[nodiscard]] std::expected<bool, std::string> set_improve_consent(const AppContext& context, bool on);

/// Unknown without a stored token (nothing is sent) or when the service has no state.
[[nodiscard]] std::expected<ImproveStatus, std::string> improve_status(const AppContext& context);

/// The consent text the service shows now; none without a token or a state.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> show_consent_text(const AppContext& context);

}  // namespace brimvale::companion
