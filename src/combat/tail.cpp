/*
 * Follows a growing log file and hands out its finished lines. Each poll drops what the previous
 * one returned, checks the file's identity and length against the position read so far, reads a
 * bounded chunk into m_pending and splits off the complete lines. An unfinished last line waits
 * there for more bytes. The returned views point into the tailer's own buffers, so they hold only
 * until the next poll.
 */
#include "combat/tail.h"

#include "base/file.h"
#include "base/path_text.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstring>

namespace brimvale::combat {

namespace {

// Gathers all bytes with OR and tests their top bits once at the end; any byte of 0x80 or above
// leaves its bit set. memcpy permits the eight-byte reads at unaligned addresses.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080'8080'8080'8080u) == 0;
}

bool is_text(std::string_view bytes) { return is_ascii(bytes) || base::is_valid_utf8(bytes); }

LogTailer::FileIdentity identity_of(const base::FileFacts& facts) { return {facts.device, facts.number}; }

}  // namespace

std::string TailError::message() const { return base::path_to_utf8(path) + ": " + code.message(); }

// Starts at the file's present length, so only text appended afterwards is delivered.
std::expected<LogTailer, TailError> LogTailer::open(std::filesystem::path path) {
    const auto facts = base::file_facts(path);
    if (!facts) return std::unexpected(TailError{std::move(path), facts.error()});
    return LogTailer(std::move(path), facts->length, identity_of(*facts));
}

// With no identity stored, the first poll accepts whichever file it finds and reads from offset 0.
LogTailer LogTailer::from_start(std::filesystem::path path) { return LogTailer(std::move(path), 0, std::nullopt); }

void LogTailer::restart() {
    m_pending.clear();
    m_handed_out = 0;
    m_offset = 0;
    m_skipping_line = false;
}

void LogTailer::drop_handed_out() {
    m_pending.erase(0, m_handed_out);
    m_handed_out = 0;
    m_lines.clear();
    m_repaired.clear();
}

std::expected<std::span<const std::string_view>, TailError> LogTailer::poll() {
    drop_handed_out();
    const auto facts = base::file_facts(m_path);
    if (!facts) return std::unexpected(TailError{m_path, facts.error()});
    const std::uint64_t length = facts->length;
    // A log moved over the old one, or deleted and written anew, is another file even when it
    // is as long as the position read so far.
    const FileIdentity identity = identity_of(*facts);
    if ((m_identity && *m_identity != identity) || length < m_offset) restart();
    m_identity = identity;
    if (length == m_offset) return m_lines;

    // Bytes before this index hold no line feed, since only an unfinished line is left over, so
    // the search can begin with the new ones.
    const std::size_t new_from = m_pending.size();
    const auto got = read_more(length);
    if (!got) return std::unexpected(got.error());
    // The offset moves only after a successful read, so the next poll retries a failed one from
    // the same place.
    m_offset += *got;
    take_lines(new_from);
    return m_lines;
}

// Appends up to k_max_read bytes from m_offset to m_pending; on failure m_pending is as before.
std::expected<std::size_t, TailError> LogTailer::read_more(std::uint64_t length) {
    auto file = base::File::open(m_path, base::File::Access::Read);
    if (!file) return std::unexpected(TailError{m_path, file.error()});
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - m_offset, k_max_read));
    const std::size_t old_size = m_pending.size();
    std::size_t got = 0;
    std::error_code error;
    m_pending.resize_and_overwrite(old_size + want, [&](char* data, std::size_t) {
        while (got < want) {
            const auto n = file->read_at(data + old_size + got, want - got, m_offset + got);
            if (!n) {
                error = n.error();
                // Returning the old size discards any bytes already read in this attempt.
                return old_size;
            }
            if (*n == 0) break;  // the file shrank since its metadata was read
            got += *n;
        }
        return old_size + got;
    });
    if (error) return std::unexpected(TailError{m_path, error});
    return got;
}

void LogTailer::take_lines(std::size_t new_from) {
    if (m_skipping_line) {
        const std::size_t feed = m_pending.find('\n', new_from);
        if (feed == std::string::npos) {
            m_pending.clear();
            return;
        }
        m_pending.erase(0, feed + 1);
        m_skipping_line = false;
        new_from = 0;
    }
    const std::size_t last = std::string_view(m_pending).substr(new_from).rfind('\n');
    if (last == std::string_view::npos) {
        // A line that outgrows the limit is dropped, and its remaining bytes are skipped through
        // the next line feed, which keeps the buffer bounded.
        if (m_pending.size() > k_max_pending) {
            m_pending.clear();
            m_skipping_line = true;
        }
        return;
    }
    const std::size_t end = new_from + last + 1;

    std::string_view rest(m_pending.data(), end);
    // Text that is valid as a whole is valid line by line: a line feed ends no UTF-8 sequence.
    const bool checked = is_text(rest);
    // Until it is empty, rest ends with a line feed, so the find below can't fail.
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        rest.remove_prefix(feed + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) add_line(line, checked);
    }
    // The bytes stay in m_pending because m_lines views them; the next poll erases them.
    m_handed_out = end;
}

void LogTailer::add_line(std::string_view line, bool checked) {
    if (checked || is_text(line)) {
        m_lines.push_back(line);
        return;
    }
    // The view refers to the repaired copy, so m_repaired must keep its elements in place as it
    // grows.
    m_lines.push_back(m_repaired.emplace_back(base::decode_utf8_lossy(line)));
}

}  // namespace brimvale::combat
