/*
 * Tells the user of a newer version without holding up the command that runs.
 * `start_update_notice` starts two threads: one gets the answer from the cache file or the server,
 * the other waits for it and prints it. `finish_update_notice` then gives them a limited time and
 * closes the gate they print through. The output has to live until that call returns; after it, a
 * late thread no longer touches it.
 */
#include "console/update_notice.h"

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/number.h"
#include "client/api_client.h"
#include "companion/context.h"
#include "companion/output.h"
#include "console/terminal_text.h"
#include "json/parse.h"
#include "json/write.h"
#include "update/clock.h"
#include "update/net.h"

namespace brimvale::console {

using namespace companion;
namespace fs = std::filesystem;

namespace {

/// A version answer is a few dozen bytes; anything much larger is not one.
constexpr std::size_t k_latest_max_bytes = 65'536;

// A fixed set, so the result does not depend on the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The digit check comes first, so signs, blanks and empty parts are refused here and do not depend
// on the number parser.
std::optional<std::uint64_t> digits_value(std::string_view part) {
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return base::parse_uint64(part);
}

std::string download_url(std::string_view origin) { return fmt::format("{}/download", origin); }

}  // namespace

// Shared by the printing thread and the entry, so it lives as long as the later of the two. The
// mutex is held during the print itself, so the output cannot be withdrawn in the middle of a
// line.
struct UpdateNotice::Gate {
    std::mutex mutex;
    Output* output = nullptr;  // null once the entry stopped waiting
};

// A missing, unreadable or malformed file gives an empty value, which the caller treats like an
// outdated one: it asks the server again.
std::optional<UpdateCheckCache> read_update_check_cache(const fs::path& path) {
    auto text = base::read_file(path);
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Value* origin = value->find("origin");
    const json::Value* checked_at = value->find("checked_at");
    const json::Value* latest = value->find("latest");
    // A null `latest` is a valid record that the last check found no release; a missing one makes
    // the whole cache unusable.
    if (origin == nullptr || !origin->is_string() || checked_at == nullptr || !checked_at->as_uint64() ||
        latest == nullptr || !(latest->is_null() || latest->is_string())) {
        return std::nullopt;
    }
    UpdateCheckCache cache{std::string(origin->as_string()), *checked_at->as_uint64(), std::nullopt};
    if (latest->is_string()) cache.latest = latest->as_string();
    return cache;
}

// The keys and types must match what `read_update_check_cache` asks for, or each start would go to
// the server.
std::string update_check_cache_json(const UpdateCheckCache& cache) {
    std::string out = "{\"origin\":";
    json::write_string(out, cache.origin);
    out += ",\"checked_at\":";
    json::append_integer(out, cache.checked_at);
    out += ",\"latest\":";
    if (cache.latest) {
        json::write_string(out, *cache.latest);
    } else {
        out += "null";
    }
    out += '}';
    return out;
}

std::optional<std::array<std::uint64_t, 3>> version_parts(std::string_view text) {
    if (text.size() > 32) return std::nullopt;
    text = trim(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));
    std::array<std::uint64_t, 3> parts{0, 0, 0};
    for (std::size_t index = 0;; ++index) {
        // A third dot leads to a fourth round, which is refused before it could write past the
        // array.
        if (index == parts.size()) return std::nullopt;
        const std::size_t dot = text.find('.');
        const auto value = digits_value(text.substr(0, dot));
        if (!value) return std::nullopt;
        parts[index] = *value;
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::string format_update_notice(const NewerVersion& newer) {
    // The version is the service's text: it must neither steer the terminal nor break the line.
    return fmt::format("Update available: v{} (you have v{}). Download it at {}", terminal_text(newer.version),
                       client::k_app_version, newer.download_url);
}

// An error means that the request failed or the answer was not JSON; an empty value means an
// answer without a usable version.
std::expected<std::optional<std::string>, std::string> fetch_latest_version(std::string_view origin) {
    const update::HttpGet request{
        .url = fmt::format("{}/downloads/latest.json", origin),
        .connect_timeout = std::chrono::seconds(5),
        .total_timeout = std::chrono::seconds(10),
        .headers = {"accept: application/json"},
    };
    long status = 0;
    std::string body;
    bool too_large = false;
    auto got = update::http_get(
        request,
        [&status](long code) {
            status = code;
            return code >= 200 && code < 300 ? update::BodyControl::Continue : update::BodyControl::Stop;
        },
        [&body, &too_large](std::string_view chunk) {
            // Tested before appending, so the body never grows past the limit: with 65,000 bytes
            // held, a chunk of 1,000 ends the transfer.
            if (body.size() + chunk.size() > k_latest_max_bytes) {
                too_large = true;
                return update::BodyControl::Stop;
            }
            body += chunk;
            return update::BodyControl::Continue;
        });
    if (!got) return std::unexpected(got.error());
    if (status < 200 || status >= 300 || too_large) return std::optional<std::string>();
    auto value = json::parse(body);
    if (!value) return std::unexpected(fmt::format("unreadable answer: {}", value.error().message));
    const json::Value* version = value->find("version");
    // `version_parts` serves only as a test here; the text is returned as the server wrote it.
    if (version == nullptr || !version->is_string() || !version_parts(version->as_string())) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(version->as_string());
}

std::optional<NewerVersion> cached_latest_version(const fs::path& cache_path, std::string_view origin,
                                                  std::string_view running_version, std::uint64_t now) {
    const UpdateCheckCache cache = read_update_check_cache(cache_path).value_or(UpdateCheckCache{});
    std::optional<std::string> latest;
    // The cache counts only for the same server and while fresh. A `checked_at` in the future, as
    // after the clock was set back, is refused; testing that first also keeps the unsigned
    // subtraction from wrapping.
    if (cache.origin == origin && cache.checked_at <= now && now - cache.checked_at <= k_update_check_max_age_secs) {
        latest = cache.latest;
    } else {
        // A failed check counts as no release, and is remembered for a day like any answer.
        auto fetched = fetch_latest_version(origin);
        if (fetched) latest = std::move(*fetched);
        // The notice is a courtesy: a cache that cannot be written only means asking again.
        (void)base::write_file_atomic(cache_path,
                                      update_check_cache_json(UpdateCheckCache{std::string(origin), now, latest}));
    }
    if (!latest) return std::nullopt;
    const auto offered = version_parts(*latest);
    const auto running = version_parts(running_version);
    // Compared number by number from the left, so 1.10.0 is newer than 1.9.5. A cached answer is
    // compared too: after updating to that version the notice disappears without a new request.
    if (!offered || !running || *offered <= *running) return std::nullopt;
    return NewerVersion{*latest, download_url(origin)};
}

UpdateCheck spawn_update_check(const AppContext& context) {
    auto channel = make_channel<std::optional<NewerVersion>>();
    // The thread gets its own path, origin and sender, so it does not depend on `context` staying
    // alive.
    base::Thread thread([path = context.config_dir / k_update_check_file, origin = server_origin(context),
                         sender = channel.sender] {
        if (!origin) {
            // An answer is sent even without an origin, because the notice thread waits for one.
            sender.send(std::nullopt);
            return;
        }
        sender.send(cached_latest_version(path, *origin, client::k_app_version, update::unix_now()));
    });
    return UpdateCheck{std::move(channel.receiver), std::move(thread)};
}

UpdateNotice start_update_notice(const AppContext& context, Output& output) {
    auto check = spawn_update_check(context);
    auto done = make_channel<Signal>();
    auto gate = std::make_shared<UpdateNotice::Gate>();
    // Set before the thread starts, so the thread cannot find the gate still closed.
    gate->output = &output;
    base::Thread thread([check = std::move(check), gate, sender = done.sender]() mutable {
        const auto newer = check.result.receive();
        check.thread.join();
        if (newer) {
            std::lock_guard lock(gate->mutex);
            if (gate->output != nullptr) gate->output->err(format_update_notice(*newer) + "\n");
        }
        // Sent last, after any printing: whoever receives it knows that the thread is about to
        // end.
        sender.send(Signal{});
    });
    return UpdateNotice{std::move(done.receiver), std::move(gate), std::move(thread)};
}

void finish_update_notice(UpdateNotice notice, std::chrono::milliseconds wait) {
    // The only wait of open length, and `wait` bounds it; a slow server costs the command no more
    // than that.
    const bool finished = notice.done.receive_for(wait).has_value();
    {
        std::lock_guard lock(notice.gate->mutex);
        // Taking the lock lets a print in progress finish first; a thread that comes later finds
        // null and stays silent.
        notice.gate->output = nullptr;
    }
    if (finished) {
        notice.thread.join();
    } else {
        // Still busy, perhaps with the request. It may go on alone, as it shares ownership of the
        // gate.
        notice.thread.detach();
    }
}

}  // namespace brimvale::console
