/*
 * Turns the text of a release manifest into a checked `Manifest`. `parse_manifest` drives it: the
 * body is read through the record tables, each digest is trimmed and lowercased,
 * `validate_manifest` applies the rules, and the notes are cleaned last. Normalising has to come
 * before checking, because the digest rule accepts lowercase hex only. A failure at any step ends
 * the parse with a text, so a caller gets either a whole manifest or none.
 */
#include "update/manifest.h"

#include "update/platform_names.h"
#include "update/version.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/record.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::update {
namespace {

bool is_version_char(char c) { return base::is_ascii_alnum(c) || c == '.' || c == '-' || c == '+'; }

bool is_file_name_char(char c) { return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_refused_url_char(char c) {
    // Plain char may be signed, so without the cast a byte from 0x80 up could be negative and fall
    // below 0x20. With it, the bytes of non-ASCII characters are let through.
    const auto byte = static_cast<unsigned char>(c);
    // Control characters could split a request line or a log line.
    if (byte < 0x20 || byte == 0x7F) {
        return true;
    }
    // Refusing "%" keeps an encoded "%2e%2e" from getting past the dot-segment test in
    // `url_is_under_downloads`, which compares plain text.
    return std::string_view(" #%?@\\").find(c) != std::string_view::npos;
}

/// Decodes one code point of well-formed UTF-8 at `at` and advances past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length, and the mask below strips its length bits. For 0xC3 0xA9:
    // length 2, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    // The second bound keeps reads inside `text` when a sequence is cut short. `at` still moves by
    // the full length, so it can end up past the end of the text.
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    return cp;
}

/// The release's files: a JSON array whose entries are read from the text itself, so that a key
/// given twice inside an entry is refused too.
struct FileList {
    static json::ReadResult read(std::vector<FileEntry>& target, json::Value&& v) {
        return json::StrictList<FileEntry>::read(target, std::move(v));
    }
    static json::TextResult read_text(std::vector<FileEntry>& target, json::Reader& in) {
        auto next = in.peek();
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        if (*next != json::Reader::Next::Array) {
            // The value is read only so that the error can name what stood in place of the array.
            auto value = in.read_value();
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            return std::unexpected(in.error(json::invalid_type(*value, "a sequence")));
        }
        if (auto opened = in.begin_array(); !opened) {
            return opened;
        }
        while (true) {
            auto more = in.next_item();
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            // An empty array succeeds here too; `validate_manifest` refuses it later with "no
            // files".
            if (!*more) {
                return {};
            }
            FileEntry entry;
            if (auto read = json::read_record(entry, in); !read) {
                return read;
            }
            // Entries are appended as they are read, so after an error `target` still holds the
            // earlier ones.
            target.push_back(std::move(entry));
        }
    }
    static void write(json::Output& out, const std::vector<FileEntry>& files) {
        json::StrictList<FileEntry>::write(out, files);
    }
};

}  // namespace

const json::RecordTable<FileEntry>& FileEntry::json_record() {
    // Built on the first call and shared by later ones; initialisation of a local static is
    // thread-safe.
    static const json::RecordTable<FileEntry> table("FileEntry", {
        json::field<&FileEntry::name>("name", json::Missing::Required),
        json::field<&FileEntry::url>("url", json::Missing::Required),
        json::field<&FileEntry::size>("size", json::Missing::Required),
        json::field<&FileEntry::sha256>("sha256", json::Missing::Required),
    });
    return table;
}

const json::RecordTable<Manifest>& Manifest::json_record() {
    static const json::RecordTable<Manifest> table("Manifest", {
        json::field<&Manifest::version>("version", json::Missing::Required),
        json::field<&Manifest::date>("date", json::Missing::Default),
        json::field<&Manifest::notes>("notes", json::Missing::Default),
        json::field<&Manifest::virustotal_url>("virustotalUrl", json::Missing::Default),
        json::field<&Manifest::files, FileList>("files", json::Missing::Required),
    });
    return table;
}

bool url_is_under_downloads(std::string_view url, std::string_view origin) {
    // The slash straight after the origin ends the host name, so a longer host that merely begins
    // with the origin does not match.
    const std::string prefix = fmt::format("{}/downloads/", origin);
    if (!url.starts_with(prefix)) {
        return false;
    }
    const std::string_view rest = url.substr(prefix.size());
    if (rest.empty() || std::ranges::any_of(rest, is_refused_url_char)) {
        return false;
    }
    std::string_view segments = rest;
    while (true) {
        const auto slash = segments.find('/');
        // For the last segment `slash` is npos and substr takes all that is left. "a//b" gives an
        // empty middle segment and "a/" an empty last one, so both are refused.
        const auto segment = segments.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        segments.remove_prefix(slash + 1);
    }
}

std::expected<void, std::string> validate_file_entry(const FileEntry& file, std::string_view origin) {
    const auto& name = file.name;
    // The empty test must come first, since front() on an empty string is undefined. With no
    // separators allowed and no leading dot, the name is one plain path component and cannot be
    // "..".
    if (name.empty() || name.size() > 128 || name.front() == '.' || !std::ranges::all_of(name, is_file_name_char)) {
        return std::unexpected(fmt::format("bad file name {}", name));
    }
    // The added slash makes the whole last segment equal the name: for "b.zip", a URL ending in
    // "/ab.zip" fails.
    if (!url_is_under_downloads(file.url, origin) || !file.url.ends_with("/" + name)) {
        return std::unexpected(fmt::format("{}: url {} is not under {}/downloads/", name, file.url, origin));
    }
    // Both ends are inclusive: 1 byte and exactly 200 MiB (209,715,200) pass.
    if (file.size < 1 || file.size > k_max_file_size) {
        return std::unexpected(fmt::format("{}: implausible size {}", name, file.size));
    }
    if (file.sha256.size() != 64 || !std::ranges::all_of(file.sha256, is_lower_hex)) {
        return std::unexpected(fmt::format("{}: sha256 must be 64 lowercase hex characters", name));
    }
    return {};
}

std::expected<void, std::string> validate_manifest(const Manifest& manifest, std::string_view origin) {
    if (!parse_version(manifest.version) || !std::ranges::all_of(manifest.version, is_version_char)) {
        return std::unexpected(fmt::format("bad version {}", manifest.version));
    }
    if (manifest.files.empty()) {
        return std::unexpected(std::string("no files"));
    }
    for (const auto& file : manifest.files) {
        if (auto valid = validate_file_entry(file, origin); !valid) {
            return valid;
        }
    }
    // Checked last, so that for a manifest that passed, `platform_package` does not return null.
    if (platform_package(manifest) == nullptr) {
        return std::unexpected(fmt::format("no *{} file", k_platform_names.package_suffix));
    }
    return {};
}

// The pointer refers into `manifest.files`: it is null when nothing matches and dangles once the
// manifest is destroyed or its list is changed.
const FileEntry* platform_package(const Manifest& manifest) {
    const auto found = std::ranges::find_if(
        manifest.files, [](const FileEntry& f) { return f.name.ends_with(k_platform_names.package_suffix); });
    return found == manifest.files.end() ? nullptr : &*found;
}

std::string clean_notes(std::string_view notes) {
    std::string out;
    std::size_t kept = 0;
    std::size_t at = 0;
    // The limit counts kept code points, not bytes, so the result can take up to 16,000 bytes.
    // Dropped characters do not use it up.
    while (at < notes.size() && kept < 4000) {
        const std::size_t start = at;
        const char32_t cp = next_code_point(notes, at);
        // The range 0x7F to 0x9F is tested on the decoded value because those numbers from 0x80 up
        // also occur as continuation bytes inside ordinary characters.
        if (cp != U'\n' && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) {
            continue;
        }
        // Copies the original bytes of the character; substr clamps the count if a cut-short
        // sequence moved `at` past the end.
        out.append(notes.substr(start, at - start));
        ++kept;
    }
    return out;
}

std::expected<Manifest, std::string> parse_manifest(std::string_view body, std::string_view origin) {
    auto read = json::record_from_text<Manifest>(body);
    if (!read) {
        return std::unexpected(fmt::format("latest.json: {}", read.error().to_string()));
    }
    Manifest manifest = std::move(*read);
    for (auto& file : manifest.files) {
        // Lets a digest with uppercase digits or surrounding white space pass the strict check
        // below.
        file.sha256 = base::ascii_lower(base::trim_white_space(file.sha256));
    }
    if (auto valid = validate_manifest(manifest, origin); !valid) {
        return std::unexpected(valid.error());
    }
    manifest.notes = clean_notes(manifest.notes);
    return manifest;
}

}  // namespace brimvale::update
