/*
 * Looks up values in registry text, either by scanning a text in memory (find_reg_value) or
 * through an index of section offsets in a file (RegFileIndex). Both decode headers with
 * section_name and give the lines after the matching header to find_in_section, which splits each
 * line into name and data and decodes the data of the one that matches. The index keeps a hash and
 * an offset per section, so a lookup reads the section again and compares its real name before
 * using it. In both ways the first section of a repeated key decides the answer.
 */
#include "platform/reg_file.h"

#include <algorithm>
#include <functional>

#include "base/ascii.h"
#include "base/file.h"
#include "base/utf8.h"

namespace brimvale::platform {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Collects decoded text; escapes give UTF-16 code units, which pair up into code points.
class Decoder {
public:
    // A high surrogate still waiting cannot pair across a plain byte, so its replacement character
    // goes out first and the order of the text is kept.
    void byte(char c) {
        flush_surrogate();
        m_out += c;
    }
    void unit(char32_t u) {
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Two high halves in a row: the earlier one becomes U+FFFD and the new one waits.
            flush_surrogate();
            m_high = u;
            return;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (m_high) {
                // Joins the two halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                base::append_utf8(m_out, 0x10000 + ((*m_high - 0xD800) << 10) + (u - 0xDC00));
                m_high.reset();
            } else {
                base::append_utf8(m_out, U'\uFFFD');
            }
            return;
        }
        flush_surrogate();
        base::append_utf8(m_out, u);
    }
    std::string finish() {
        // The text may end on an unpaired high half. Bytes copied unescaped may also be invalid
        // UTF-8, hence the lossy pass over the whole result.
        flush_surrogate();
        return base::decode_utf8_lossy(m_out);
    }

private:
    void flush_surrogate() {
        if (m_high) {
            base::append_utf8(m_out, U'\uFFFD');
            m_high.reset();
        }
    }
    std::string m_out;
    // A high surrogate waiting for its low half; empty otherwise.
    std::optional<char32_t> m_high;
};

// Reads an escaped text up to the unescaped `end` character, which it consumes. No value when
// the line ends first.
std::optional<std::string> read_escaped(std::string_view& text, char end) {
    // `text` moves forward only on success; when there is no value the caller's view is unchanged.
    Decoder out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == end) {
            text.remove_prefix(i);
            return out.finish();
        }
        // A backslash at the very end has no escape to read: it counts as a plain byte, and the
        // loop then ends without a value.
        if (c != '\\' || i == text.size()) {
            out.byte(c);
            continue;
        }
        const char e = text[i++];
        switch (e) {
        case 'a': out.byte('\a'); break;
        case 'b': out.byte('\b'); break;
        case 'e': out.byte('\x1b'); break;
        case 'f': out.byte('\f'); break;
        case 'n': out.byte('\n'); break;
        case 'r': out.byte('\r'); break;
        case 't': out.byte('\t'); break;
        case 'v': out.byte('\v'); break;
        case 'x': {
            char32_t u = 0;
            int digits = 0;
            // Takes at most four digits, so in "\x00e9a" the escape is 00e9 and the "a" is
            // ordinary text. Shorter escapes such as "\xe9" end at the first character that is not
            // a hex digit.
            for (; digits < 4 && i < text.size() && hex_digit(text[i]) >= 0; ++digits) {
                u = u * 16 + static_cast<char32_t>(hex_digit(text[i++]));
            }
            if (digits == 0) {
                out.byte('x');
            } else {
                out.unit(u);
            }
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                char32_t u = static_cast<char32_t>(e - '0');
                // One to three octal digits: "\101" is 1*64 + 0*8 + 1 = 65, the letter A.
                for (int digits = 1; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits) {
                    u = u * 8 + static_cast<char32_t>(text[i++] - '0');
                }
                out.unit(u);
            } else {
                // Covers the escaped quote, backslash and bracket: the character stands for itself
                // and does not end the text.
                out.byte(e);
            }
        }
    }
    return std::nullopt;
}

// The data after "name=": a string for `"..."`, `str(1):"..."` and `str(2):"..."`.
RegFileValue read_data(std::string_view data) {
    if (data.starts_with("str(1):") || data.starts_with("str(2):")) {
        // Both prefixes are seven characters long.
        data.remove_prefix(7);
    }
    if (!data.starts_with('"')) {
        // Other types, and below a string without its closing quote, give a value without text.
        // That differs from no value at all: the name exists but holds no readable string.
        return {};
    }
    data.remove_prefix(1);
    auto text = read_escaped(data, '"');
    if (!text) {
        return {};
    }
    while (!text->empty() && text->back() == '\0') {
        text->pop_back();
    }
    return {std::move(text)};
}

// The value name of a value line and the rest after '='.
std::optional<std::pair<std::string, std::string_view>> split_value_line(std::string_view line) {
    std::string name;
    if (line.starts_with('@')) {
        // "@" leaves `name` empty, which is how callers ask for a key's default value.
        line.remove_prefix(1);
    } else if (line.starts_with('"')) {
        line.remove_prefix(1);
        auto read = read_escaped(line, '"');
        if (!read) {
            return std::nullopt;
        }
        name = std::move(*read);
    } else {
        return std::nullopt;
    }
    if (!line.starts_with('=')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    // The second part still points into the caller's line and is not decoded yet, so the data of
    // lines that do not match costs nothing.
    return std::pair{std::move(name), line};
}

// The value's line in the lines of one section, which end at the next section header.
std::optional<RegFileValue> find_in_section(std::string_view lines, std::string_view value) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        // The last line may lack its newline; then the whole rest is taken and the loop ends.
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) return std::nullopt;  // the key's section has ended without the value
        // Lines that start with neither "@" nor a quote, such as blank lines and the indented
        // continuation of binary data, give no pair and are passed over.
        auto parsed = split_value_line(line);
        if (parsed && base::equals_ignoring_ascii_case(parsed->first, value)) return read_data(parsed->second);
    }
    return std::nullopt;
}

// The decoded name of a section header line after its '['. Names are mostly ASCII with "\\"
// between keys, read here without the general decoder.
std::optional<std::string> section_name(std::string_view header) {
    std::string name;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // Whatever follows the bracket on the header line is ignored.
        if (c == ']') return name;
        const bool plain = static_cast<unsigned char>(c) < 0x80 && c != '\\';
        if (plain) {
            name += c;
        } else if (c == '\\' && i + 1 < header.size() && header[i + 1] == '\\') {
            name += '\\';
            ++i;
        } else {
            // Another escape or a non-ASCII byte: the general decoder starts over from the
            // beginning of the header, and the part gathered in `name` is dropped.
            return read_escaped(header, ']');
        }
    }
    return std::nullopt;
}

std::size_t name_hash(std::string_view name) {
    // Lower-cased so that names equal under equals_ignoring_ascii_case hash alike; otherwise find
    // would miss keys written in another case.
    return std::hash<std::string>{}(base::ascii_lower(name));
}

}  // namespace

std::optional<RegFileValue> find_reg_value(std::string_view reg_text, std::string_view key, std::string_view value) {
    while (!reg_text.empty()) {
        const std::size_t end = reg_text.find('\n');
        std::string_view line = reg_text.substr(0, end);
        reg_text.remove_prefix(end == std::string_view::npos ? reg_text.size() : end + 1);
        if (!line.starts_with('[')) continue;
        line.remove_prefix(1);
        const auto name = section_name(line);
        // `reg_text` already begins after the header line here. The search ends with this section
        // even when the value is not in it.
        if (name && base::equals_ignoring_ascii_case(*name, key)) return find_in_section(reg_text, value);
    }
    return std::nullopt;
}

std::expected<RegFileIndex, std::string> RegFileIndex::of_file(const std::filesystem::path& path) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) return std::unexpected(file.error().message());
    RegFileIndex index(path);
    std::string block(std::size_t{1} << 16, '\0');
    // Only header lines are kept, each until it is whole; of the others only their ends are sought.
    std::string header;
    // These four carry the state of the current line across blocks. A header that begins at offset
    // 65530 gives its first 6 bytes from the first 65536-byte block and the rest from the next,
    // while `line_offset` stays 65530.
    bool in_header = false;
    bool at_line_start = true;
    std::uint64_t line_offset = 0;
    std::uint64_t offset = 0;
    for (;;) {
        const auto got = file->read(block.data(), block.size());
        if (!got) return std::unexpected(got.error().message());
        if (*got == 0) break;
        std::string_view rest(block.data(), *got);
        while (!rest.empty()) {
            if (at_line_start) {
                line_offset = offset;
                in_header = rest.front() == '[';
                header.clear();
                at_line_start = false;
            }
            const std::size_t end = rest.find('\n');
            const std::string_view piece = rest.substr(0, end);
            if (in_header) header.append(piece);
            // Counts the newline as well, so that `offset` remains the position in the file.
            const std::size_t taken = piece.size() + (end == std::string_view::npos ? 0 : 1);
            offset += taken;
            rest.remove_prefix(taken);
            // The line goes on in the next block; `at_line_start` stays false and a header keeps
            // growing.
            if (end == std::string_view::npos) continue;
            if (in_header) index.add_section(header, line_offset);
            at_line_start = true;
        }
    }
    // A last line without a newline is still pending when the file ends.
    if (!at_line_start && in_header) index.add_section(header, line_offset);
    // Sections of equal hashes stay in file order, so that the first of a repeated key wins.
    std::ranges::sort(index.m_sections);
    return index;
}

void RegFileIndex::add_section(std::string_view header_line, std::uint64_t offset) {
    // Drops the leading '[', which of_file has checked. A header without a closing bracket is left
    // out of the index.
    if (const auto name = section_name(header_line.substr(1))) m_sections.emplace_back(name_hash(*name), offset);
}

std::optional<std::string> RegFileIndex::read_section(std::uint64_t offset) const {
    auto file = base::File::open(m_path, base::File::Access::Read);
    if (!file) return std::nullopt;
    std::string text;
    std::string block(4096, '\0');
    for (;;) {
        const auto got = file->read_at(block.data(), block.size(), offset + text.size());
        if (!got) return std::nullopt;
        // The search covers all text gathered so far, so a newline and bracket split between two
        // blocks are still found. The result can run into the next section; find_in_section stops
        // at its header.
        text.append(block.data(), *got);
        // Ends at the next header, or at the end of the file.
        if (*got == 0 || text.find("\n[") != std::string::npos) return text;
    }
}

std::optional<RegFileValue> RegFileIndex::find(std::string_view key, std::string_view value) const {
    const std::size_t hash = name_hash(key);
    // Offset 0 sorts before or equal to any real entry of this hash, so the search lands on the
    // first one.
    auto at = std::ranges::lower_bound(m_sections, std::pair{hash, std::uint64_t{0}});
    for (; at != m_sections.end() && at->first == hash; ++at) {
        const auto text = read_section(at->second);
        // The file may have changed since it was indexed, so the offset must still point at a
        // header.
        if (!text || !text->starts_with('[')) continue;
        const std::size_t end = text->find('\n');
        const auto name = section_name(std::string_view(*text).substr(1));
        // Different names can share a hash; the next entry is tried then.
        if (!name || !base::equals_ignoring_ascii_case(*name, key)) continue;
        // The header is the file's last line, with no values after it.
        if (end == std::string::npos) return std::nullopt;
        return find_in_section(std::string_view(*text).substr(end + 1), value);
    }
    return std::nullopt;
}

}  // namespace brimvale::platform
