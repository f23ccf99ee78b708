/*
 * Downloads the manifest into memory and hands it to `parse_manifest`, sorting the HTTP outcome
 * into a manifest, no value or an error.
 */
#include "update/manifest.h"

#include "update/net.h"

#include <fmt/format.h>

namespace brimvale::update {

std::expected<std::optional<Manifest>, std::string> fetch_manifest(std::string_view origin) {
    const HttpGet request{fmt::format("{}/downloads/latest.json", origin), std::chrono::seconds(10),
                          std::chrono::seconds(15), {"accept: application/json"}};
    std::string body;
    long status = 0;
    const auto result = http_get(
        request,
        [&](long s) {
            // Stopping at 400 and above leaves an error page unread. A stop is not an error for
            // `http_get`, so the saved status is judged after it returns.
            status = s;
            return s >= 400 ? BodyControl::Stop : BodyControl::Continue;
        },
        [&](std::string_view chunk) {
            // A longer body is cut here and then fails to parse.
            const auto room = k_manifest_max_bytes - body.size();
            // The append never takes `body` past the limit, so the subtraction for `room` cannot
            // wrap around.
            body.append(chunk.substr(0, room));
            return body.size() >= k_manifest_max_bytes ? BodyControl::Stop : BodyControl::Continue;
        });
    if (!result) {
        return std::unexpected(fmt::format("latest.json: {}", result.error()));
    }
    // Must precede the general test for 400 and above, which would turn an unpublished release
    // into an error.
    if (status == 404) {
        return std::optional<Manifest>();
    }
    if (status >= 400) {
        return std::unexpected(fmt::format("latest.json: HTTP {}", status));
    }
    auto manifest = parse_manifest(body, origin);
    if (!manifest) {
        return std::unexpected(manifest.error());
    }
    return std::optional<Manifest>(std::move(*manifest));
}

}  // namespace brimvale::update
