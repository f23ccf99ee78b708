/*
 * Raw combat-log lines pass from a rolling buffer into a short queue keyed by pull id, and from
 * there into a gzip upload. stash_raw_log empties the buffer into the queue; share_raw_log later
 * takes the entry with the same id, packs it in memory, leaves a small record in the outbox and
 * uploads the bytes with their hash. The entry leaves the queue before packing or uploading can
 * fail, so a log that fails there is gone. Neither the buffer nor the queue takes a lock.
 */
#include "companion/raw_logs.h"

#include "base/sha256.h"
#include "client/raw_log.h"
#include "companion/outbox.h"
#include "json/value.h"
#include "json/write.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace brimvale::companion {

void RawLineBuffer::push(std::string line, KeepAll keep_all) {
    // The trim runs before the push: it stops at 199 lines and the new one makes 200. The first
    // push with No after a long keep-all stretch drops the whole excess at once.
    if (keep_all == KeepAll::No) {
        while (m_lines.size() >= k_max_lines) pop_front();
    }
    // The size is read before the line is moved away. pop_front must subtract exactly this amount,
    // or m_total no longer matches the held lines.
    m_total += line.size() + 1;
    // The byte limit applies in both modes, after the push. A single line above 64 MiB pushes out
    // all older ones and then itself, which ends the loop with m_total at 0.
    m_lines.push_back(std::move(line));
    while (m_total > k_max_total) pop_front();
}

std::vector<std::string> RawLineBuffer::drain() {
    std::vector<std::string> lines(std::make_move_iterator(m_lines.begin()), std::make_move_iterator(m_lines.end()));
    // Moving out the strings leaves their emptied shells in the deque, so it is cleared together
    // with the byte count.
    m_lines.clear();
    m_total = 0;
    return lines;
}

void RawLineBuffer::pop_front() {
    m_total -= m_lines.front().size() + 1;
    m_lines.pop_front();
}

void stash_raw_log(RawLineBuffer& buffer, std::deque<PendingRawLog>& pending, std::string pull_id) {
    // An empty entry would take up a place and could push out an older log that still has lines.
    if (buffer.empty()) return;
    pending.push_back({std::move(pull_id), buffer.drain()});
    while (pending.size() > k_max_pending_raw_logs) pending.pop_front();
}

std::optional<std::vector<std::string>> take_raw_log(std::deque<PendingRawLog>& pending, std::string_view pull_id) {
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [&](const PendingRawLog& entry) { return entry.pull_id == pull_id; });
    if (found == pending.end()) return std::nullopt;
    // The lines are moved out first because erase destroys the entry that `found` points to.
    std::vector<std::string> lines = std::move(found->lines);
    pending.erase(found);
    return lines;
}

namespace {

// zlib's windowBits for a gzip wrapper around the default 32 KiB window.
constexpr int k_gzip_window_bits = 15 + 16;
constexpr int k_gzip_level = 6;
// Short lines are gathered up to this size, so deflate runs once per stage instead of once per
// line.
constexpr std::size_t k_stage_bytes = 256 * 1024;

/// Deflates into a growing string; zlib's stream points into `m_out`'s spare room.
class GzipWriter {
public:
    // A constructor cannot return the error, so the status is kept and the first write reports it;
    // m_ready keeps the destructor from ending a stream that never started.
    GzipWriter() {
        m_status = deflateInit2(&m_stream, k_gzip_level, Z_DEFLATED, k_gzip_window_bits, 8, Z_DEFAULT_STRATEGY);
        m_ready = m_status == Z_OK;
    }
    ~GzipWriter() {
        if (m_ready) deflateEnd(&m_stream);
    }
    // Two copies would both end the same deflate state.
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes, int flush) {
        // Z_BUF_ERROR only means that a call made no progress, so writing may go on. After
        // Z_FINISH the status is Z_STREAM_END and a further write is refused.
        if (m_status != Z_OK && m_status != Z_BUF_ERROR) return std::unexpected(error_text());
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        m_stream.avail_in = static_cast<uInt>(bytes.size());
        while (true) {
            // At least 64 KiB stays free for each deflate call: the string starts at 128 KiB and
            // doubles to 256 KiB once more than 64 KiB is used. Resizing may move the bytes, so
            // next_out is set again in each round.
            if (m_out.size() - m_used < 64 * 1024) m_out.resize(std::max<std::size_t>(m_out.size() * 2, 128 * 1024));
            m_stream.next_out = reinterpret_cast<Bytef*>(m_out.data() + m_used);
            m_stream.avail_out = static_cast<uInt>(m_out.size() - m_used);
            m_status = deflate(&m_stream, flush);
            m_used = m_out.size() - m_stream.avail_out;
            if (m_status == Z_STREAM_END) return {};
            if (m_status != Z_OK && m_status != Z_BUF_ERROR) return std::unexpected(error_text());
            // Consumed input may still sit inside zlib. Only Z_FINISH brings it all out, which is
            // why that mode loops on until Z_STREAM_END.
            if (flush == Z_NO_FLUSH && m_stream.avail_in == 0) return {};
        }
    }

    [[nodiscard]] std::string take() {
        // Cuts off the unused spare room, which would otherwise follow the gzip stream as zero
        // bytes.
        m_out.resize(m_used);
        return std::move(m_out);
    }

private:
    [[nodiscard]] std::string error_text() const {
        if (m_stream.msg != nullptr) return std::string("gzip: ") + m_stream.msg;
        return "gzip: " + std::string(zError(m_status));
    }

    z_stream m_stream{};
    int m_status = Z_OK;
    bool m_ready = false;
    std::string m_out;
    std::size_t m_used = 0;
};

}  // namespace

std::expected<PackedRawLog, std::string> pack_raw_log(std::span<const std::string> lines) {
    GzipWriter writer;
    std::string stage;
    stage.reserve(k_stage_bytes);
    for (const std::string& line : lines) {
        // The stage is written out before a line that would overfill it, and so also before a very
        // long line that bypasses it; this keeps the lines in order.
        if (stage.size() + line.size() + 1 > k_stage_bytes && !stage.empty()) {
            if (auto written = writer.write(stage, Z_NO_FLUSH); !written) return std::unexpected(written.error());
            stage.clear();
        }
        if (line.size() + 1 > k_stage_bytes) {
            // A very long line goes straight in rather than through the staging copy.
            if (auto written = writer.write(line, Z_NO_FLUSH); !written) return std::unexpected(written.error());
            // The long line's own line feed opens the next stage.
            stage.push_back('\n');
            continue;
        }
        stage.append(line);
        stage.push_back('\n');
    }
    if (auto written = writer.write(stage, Z_FINISH); !written) return std::unexpected(written.error());
    PackedRawLog packed;
    packed.gzip = writer.take();
    // The hash covers the compressed bytes, not the plain lines.
    packed.sha256 = base::sha256_hex(packed.gzip);
    return packed;
}

std::string raw_log_record_json(const PackedRawLog& packed, std::size_t line_count, std::string_view pull_id) {
    json::Object record;
    record.emplace("gzipBytes", json::Value(packed.gzip.size()));
    record.emplace("kind", json::Value("raw-combat-log"));
    record.emplace("lines", json::Value(line_count));
    record.emplace("pullId", json::Value(pull_id));
    record.emplace("sha256", json::Value(packed.sha256));
    return json::write_compact(json::Value(std::move(record)));
}

void share_raw_log(std::deque<PendingRawLog>& pending, bool raw_capture, const UploadTarget& target,
                   std::string_view description, std::string_view pull_id) {
    auto lines = take_raw_log(pending, pull_id);
    if (!lines || !raw_capture) return;
    auto packed = pack_raw_log(*lines);
    if (!packed) return;  // an unpackable log is not worth a message: the report itself was stored
    // Rounds down, so a gzip of 1023 bytes is printed as 0 KB.
    const std::size_t kib = packed->gzip.size() / 1024;
    if (packed->gzip.size() > k_max_raw_log_gzip) {
        target.output.err(fmt::format("[combat] {}: raw log is {} KB gzip, over the {} MB cap; not shared\n",
                                      description, kib, k_max_raw_log_gzip / (1024 * 1024)));
        return;
    }
    // The record is a local trace only; a failed write does not stop the upload.
    (void)write_outbox_copy(target.outbox, "rawlog", pull_id, raw_log_record_json(*packed, lines->size(), pull_id),
                            target.now);
    // Frees the plain lines, which can be many megabytes, before the upload; the record above was
    // the last to need their count.
    lines.reset();

    const auto outcome = client::upload_raw_log(target.client, target.token, pull_id, packed->gzip, packed->sha256);
    if (!outcome) {
        target.output.err(
            fmt::format("[combat] {}: raw log upload failed: {}\n", description, outcome.error().to_string()));
        return;
    }
    using Kind = client::RawLogOutcome::Kind;
    switch (outcome->kind) {
    case Kind::Uploaded:
    case Kind::Unchanged:
        target.output.out(fmt::format("[combat] {}: raw log shared for review ({} KB gzip)\n", description, kib));
        return;
    case Kind::ConsentRequired:
        target.output.err("[combat] raw log not shared: turn on \"Help improve Brimvale\" first (`improve on`)\n");
        return;
    default:
        target.output.err(
            fmt::format("[combat] {}: raw log not shared: {}\n", description, outcome->to_string()));
        return;
    }
}

}  // namespace brimvale::companion
