#include "fake-service/wire.h"

#include <algorithm>

namespace brimvale::fake {
namespace {

// Written out by hand so that the locale has no say and bytes above ASCII pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; 'F' and 'f' both give 15.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = ascii_lower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Decodes one name or value of a form body: "a+b%21" becomes "a b!", since 2 * 16 + 1 is 33, the
// code of '!'. A percent sign without two hexadecimal digits after it is kept as it is, so "50%"
// stays "50%".
std::string form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            // Skips the two digits just used; the loop's own step skips the percent sign.
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A list of [name, value] pairs and not an object, because a header may occur more than once and
// an object would keep one value per name.
json::Value pairs_to_json(const HeaderPairs& pairs) {
    json::Array out;
    for (const auto& [name, value] : pairs) out.push_back(json::Value(json::Array{json::Value(name), json::Value(value)}));
    return json::Value(std::move(out));
}

HeaderPairs pairs_from(const json::Value& v, std::string_view key) {
    HeaderPairs out;
    const json::Value* list = v.find(key);
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& pair : list->as_array()) {
        // Entries that are not exactly two strings are passed over, and the rest are still read.
        if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_string() &&
            pair.as_array()[1].is_string()) {
            out.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_string());
        }
    }
    return out;
}

}  // namespace

// Gives the first header of that name, or nothing. Only the wanted name is lowered here, so the
// match relies on the names in `headers` being stored in lower case.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = wire::lower_ascii(name);
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

// Counts repeats, which header() cannot show because it stops at the first match; it compares
// names in the same way.
std::size_t RecordedRequest::header_count(std::string_view name) const {
    const std::string wanted = wire::lower_ascii(name);
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == wanted; }));
}

// Splits the body into fields, keeping their order and any repeated names. "a=1&b&c=2=3" gives a
// with "1", b with an empty value and c with "2=3", because only the first '=' divides. Splitting
// comes before decoding, so an encoded "%26" inside a value is not taken for a separator.
HeaderPairs RecordedRequest::form() const {
    HeaderPairs fields;
    std::string_view rest = body;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        // When no '&' is left, amp is npos and substr takes all that remains.
        const std::string_view pair = rest.substr(0, amp);
        // Must be emptied by hand at the last pair: npos + 1 wraps to 0 and would start over from
        // the whole rest, without end. A trailing '&' leaves nothing here and adds no empty field.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            fields.emplace_back(form_decode(pair), "");
        } else {
            fields.emplace_back(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
        }
    }
    return fields;
}

// Leaves content_type at Reply's own default; text() starts from this and replaces it.
Reply Reply::json(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply reply = json(status, std::move(body));
    reply.content_type = std::move(content_type);
    return reply;
}

Reply Reply::empty(int status) { return json(status, {}); }

// Works on a copy, like the other modifiers below, so one base reply can serve several variants.
// The header is appended and replaces none, so calling it twice with one name sends both.
Reply Reply::with_header(std::string name, std::string value) const {
    Reply reply = *this;
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
}

Reply Reply::after(std::chrono::milliseconds wait) const {
    Reply reply = *this;
    reply.delay = wait;
    return reply;
}

Reply Reply::trickled(std::chrono::milliseconds every) const {
    Reply reply = *this;
    reply.trickle = every;
    return reply;
}

Reply Reply::head_trickled(std::chrono::milliseconds every) const {
    Reply reply = *this;
    reply.head_trickle = every;
    return reply;
}

// Sets an optional, so 0 bytes is a real setting and differs from never having called this.
Reply Reply::stalled_after(std::size_t bytes) const {
    Reply reply = *this;
    reply.stall_after = bytes;
    return reply;
}

namespace wire {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

std::string hex(std::string_view bytes) {
    constexpr std::string_view k_digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be negative, and shifting it would give an index outside the digits. As
        // an unsigned byte, 0xE9 gives 14 and 9, hence "e9".
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(k_digits[byte >> 4]);
        out.push_back(k_digits[byte & 15]);
    }
    return out;
}

// The reverse of hex() and meant for its output: "4a" gives 4 * 16 + 10 = 74, the letter 'J'. It
// reads whole pairs, so an odd last digit is dropped.
std::string unhex(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1])));
    }
    return out;
}

std::string text_of(const json::Value& v, std::string_view key) {
    const json::Value* member = v.find(key);
    return member != nullptr && member->is_string() ? std::string(member->as_string()) : std::string();
}

// A caller that must tell a missing number from a real 0 has to look for the member itself, as
// reply_from does for "stall_after".
std::int64_t number_of(const json::Value& v, std::string_view key) {
    const json::Value* member = v.find(key);
    return member != nullptr ? member->as_int64().value_or(0) : 0;
}

bool flag_of(const json::Value& v, std::string_view key) {
    const json::Value* member = v.find(key);
    return member != nullptr && member->is_bool() && member->as_bool();
}

// Durations travel as counts of milliseconds.
json::Value to_json(const Reply& reply) {
    json::Object o;
    o["status"] = json::Value(reply.status);
    o["body"] = json::Value(hex(reply.body));
    o["content_type"] = json::Value(reply.content_type);
    o["headers"] = pairs_to_json(reply.headers);
    o["delay_ms"] = json::Value(static_cast<std::int64_t>(reply.delay.count()));
    o["trickle_ms"] = json::Value(static_cast<std::int64_t>(reply.trickle.count()));
    o["head_trickle_ms"] = json::Value(static_cast<std::int64_t>(reply.head_trickle.count()));
    // Left out when unset, since any number, even 0, would read back as a stall.
    if (reply.stall_after) o["stall_after"] = json::Value(static_cast<std::int64_t>(*reply.stall_after));
    return json::Value(std::move(o));
}

Reply reply_from(const json::Value& v) {
    Reply reply;
    reply.status = static_cast<int>(number_of(v, "status"));
    reply.body = unhex(text_of(v, "body"));
    reply.content_type = text_of(v, "content_type");
    reply.headers = pairs_from(v, "headers");
    reply.delay = std::chrono::milliseconds(number_of(v, "delay_ms"));
    reply.trickle = std::chrono::milliseconds(number_of(v, "trickle_ms"));
    reply.head_trickle = std::chrono::milliseconds(number_of(v, "head_trickle_ms"));
    // Presence decides and not the value, so a stall after 0 bytes survives the trip.
    if (v.find("stall_after") != nullptr) reply.stall_after = static_cast<std::size_t>(number_of(v, "stall_after"));
    return reply;
}

json::Value to_json(const RecordedRequest& request) {
    json::Object o;
    o["method"] = json::Value(request.method);
    o["path"] = json::Value(request.path);
    o["query"] = json::Value(request.query);
    o["headers"] = pairs_to_json(request.headers);
    o["body"] = json::Value(hex(request.body));
    o["remote_port"] = json::Value(request.remote_port);
    return json::Value(std::move(o));
}

RecordedRequest request_from(const json::Value& v) {
    RecordedRequest request;
    request.method = text_of(v, "method");
    request.path = text_of(v, "path");
    request.query = text_of(v, "query");
    request.headers = pairs_from(v, "headers");
    request.body = unhex(text_of(v, "body"));
    request.remote_port = static_cast<int>(number_of(v, "remote_port"));
    return request;
}

json::Value to_json(const DeviceScript& script) {
    json::Object o;
    // The ending travels as the number of its enumerator, so both ends must be built with the same
    // order of the enum; device_script_from casts it straight back.
    o["ending"] = json::Value(static_cast<int>(script.ending));
    o["pending_polls"] = json::Value(script.pending_polls);
    json::Array slow;
    for (const int poll : script.slow_down_polls) slow.push_back(json::Value(poll));
    o["slow_down_polls"] = json::Value(std::move(slow));
    o["expires_in"] = json::Value(script.expires_in);
    o["interval"] = json::Value(script.interval);
    o["device_code"] = json::Value(script.device_code);
    o["user_code"] = json::Value(script.user_code);
    o["token"] = json::Value(script.token);
    o["account"] = json::Value(script.account);
    return json::Value(std::move(o));
}

DeviceScript device_script_from(const json::Value& v) {
    DeviceScript script;
    script.ending = static_cast<DeviceScript::Ending>(number_of(v, "ending"));
    script.pending_polls = static_cast<int>(number_of(v, "pending_polls"));
    if (const json::Value* slow = v.find("slow_down_polls"); slow != nullptr && slow->is_array()) {
        // An entry that is not a number becomes 0 and is not dropped, so the list keeps its
        // length.
        for (const json::Value& poll : slow->as_array()) script.slow_down_polls.push_back(static_cast<int>(poll.as_int64().value_or(0)));
    }
    script.expires_in = static_cast<std::uint64_t>(number_of(v, "expires_in"));
    script.interval = static_cast<std::uint64_t>(number_of(v, "interval"));
    script.device_code = text_of(v, "device_code");
    script.user_code = text_of(v, "user_code");
    script.token = text_of(v, "token");
    script.account = text_of(v, "account");
    return script;
}

json::Value to_json(const Consent& consent) {
    json::Object o;
    o["version"] = json::Value(consent.version);
    o["hash"] = json::Value(consent.hash);
    o["text"] = json::Value(consent.text);
    return json::Value(std::move(o));
}

Consent consent_from(const json::Value& v) {
    return Consent{.version = text_of(v, "version"), .hash = text_of(v, "hash"), .text = text_of(v, "text")};
}

json::Value to_json(const RawLogRecord& log) {
    json::Object o;
    o["id"] = json::Value(log.id);
    o["pull_id"] = json::Value(log.pull_id);
    o["sha256"] = json::Value(log.sha256);
    o["bytes"] = json::Value(log.bytes);
    // Null means that no data is held, while an empty string means data of zero bytes;
    // raw_log_from depends on the difference.
    o["data"] = log.data ? json::Value(hex(*log.data)) : json::Value(nullptr);
    o["confirmed"] = json::Value(log.confirmed);
    return json::Value(std::move(o));
}

RawLogRecord raw_log_from(const json::Value& v) {
    RawLogRecord log;
    log.id = text_of(v, "id");
    log.pull_id = text_of(v, "pull_id");
    log.sha256 = text_of(v, "sha256");
    // The size is a member of its own, so it is known even when the data is absent.
    log.bytes = static_cast<std::uint64_t>(number_of(v, "bytes"));
    // Only a string sets the data: both a null and a missing member leave the optional empty.
    if (const json::Value* data = v.find("data"); data != nullptr && data->is_string()) log.data = unhex(data->as_string());
    log.confirmed = flag_of(v, "confirmed");
    return log;
}

}  // namespace wire
}  // namespace brimvale::fake
