/*
 * Reads optional values and booleans out of parsed JSON for the snapshot records. The typed
 * optional readers share one template, which leaves the work to the JSON codec of the matching
 * optional type and passes its error text on; the raw-value reader tests for null itself and has
 * no error path.
 */
#include "snapshot/reading.h"

namespace brimvale::snapshot {

namespace {

// An empty optional is a success here, not an error: failure shows only in the codec's return
// value, which is checked before `result` is handed out.
template <typename T>
std::expected<std::optional<T>, std::string> read_optional(json::Value&& value) {
    std::optional<T> result;
    if (auto ok = json::Codec<std::optional<T>>::read(result, std::move(value)); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return result;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_optional_text(json::Value&& value) {
    return read_optional<std::string>(std::move(value));
}

std::expected<std::optional<bool>, std::string> read_optional_bool(json::Value&& value) {
    return read_optional<bool>(std::move(value));
}

std::expected<std::optional<double>, std::string> read_optional_f64(json::Value&& value) {
    return read_optional<double>(std::move(value));
}

std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(json::Value&& value) {
    return read_optional<std::int64_t>(std::move(value));
}

std::expected<std::optional<std::uint32_t>, std::string> read_optional_u32(json::Value&& value) {
    return read_optional<std::uint32_t>(std::move(value));
}

std::expected<std::optional<std::int32_t>, std::string> read_optional_i32(json::Value&& value) {
    return read_optional<std::int32_t>(std::move(value));
}

std::expected<std::optional<std::uint8_t>, std::string> read_optional_u8(json::Value&& value) {
    return read_optional<std::uint8_t>(std::move(value));
}

std::optional<json::Value> read_optional_value(json::Value&& value) {
    // Without this test a null would come back as a present optional that holds a null value.
    if (value.is_null()) return std::nullopt;
    return std::move(value);
}

// Uses the plain bool codec, not the optional one, so null does not count as absent. The initial
// false is never returned on failure.
std::expected<bool, std::string> read_bool(json::Value&& value) {
    bool result = false;
    if (auto ok = json::Codec<bool>::read(result, std::move(value)); !ok) return std::unexpected(std::move(ok.error()));
    return result;
}

}  // namespace brimvale::snapshot
