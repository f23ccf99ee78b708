#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "client/error.h"

namespace brimvale::client {

/// Checks and normalises a server origin a user typed: blanks and trailing "/" removed; a bare
/// scheme and host with an optional port; "https" required except for "localhost", "127.0.0.1"
/// and "[::1]". Fails with `ClientError::Message` "invalid Thistlemar URL '<s>': <reason>".
[[nodiscard]] std::expected<std::string, ClientError> normalize_origin(std::string_view input);

}  // namespace brimvale::client
