#pragma once

// What both ends of the stand-in share: its records in JSON, for the control connection between
// a test program on Windows and the service on Linux (see control.h).
#include <string>
#include <string_view>

#include "fake-service/fake_service.h"
#include "json/value.h"

namespace brimvale::fake::wire {

[[nodiscard]] std::string lower_ascii(std::string_view s);

// Bodies may be any bytes: they travel as hexadecimal text.
[[nodiscard]] json::Value to_json(const Reply& reply);
[[nodiscard]] json::Value to_json(const RecordedRequest& request);
[[nodiscard]] json::Value to_json(const DeviceScript& script);
[[nodiscard]] json::Value to_json(const Consent& consent);
[[nodiscard]] json::Value to_json(const RawLogRecord& log);

// Readers of what the other end wrote: a missing member reads as its default.
[[nodiscard]] Reply reply_from(const json::Value& v);
[[nodiscard]] RecordedRequest request_from(const json::Value& v);
[[nodiscard]] DeviceScript device_script_from(const json::Value& v);
[[nodiscard]] Consent consent_from(const json::Value& v);
[[nodiscard]] RawLogRecord raw_log_from(const json::Value& v);

[[nodiscard]] std::string hex(std::string_view bytes);
[[nodiscard]] std::string unhex(std::string_view text);
[[nodiscard]] std::string text_of(const json::Value& v, std::string_view key);
[[nodiscard]] std::int64_t number_of(const json::Value& v, std::string_view key);
[[nodiscard]] bool flag_of(const json::Value& v, std::string_view key);

}  // namespace brimvale::fake::wire
