/*
 * Turns the JSON text of a manifest into its record, with errors that name the kind found and the
 * kind expected. read_manifest_record drives read_record, which walks an object or an array and
 * calls back with a field's index in a name table; the callback picks the typed reader and the
 * target. Files are read the same way, one nested record per array item. A flag per field then
 * shows whether a required one is missing. The reader is shared by all steps, so each must consume
 * exactly its own value.
 */
#include "update/record.h"

#include "update/manifest.h"

#include "json/write.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::update {
namespace {

// Words the found value for the "invalid type" message. Scalars are shown with their value, such
// as integer `3`, while arrays and objects are named by kind only, which keeps the message short.
std::string describe(const json::Value& v) {
    switch (v.kind()) {
    case json::Value::Kind::Null:
        return "null";
    case json::Value::Kind::Bool:
        return fmt::format("boolean `{}`", v.as_bool());
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
        return fmt::format("integer `{}`", json::write_compact(v));
    case json::Value::Kind::Float:
        return fmt::format("floating point `{}`", json::write_compact(v));
    case json::Value::Kind::String:
        return fmt::format("string {}", json::write_compact(v));
    case json::Value::Kind::Array:
        return "sequence";
    case json::Value::Kind::Object:
        return "map";
    }
    return "value";
}

/// Reads one value and checks its kind; `take` gives no value when the kind is wrong.
template <typename T, typename Take>
std::expected<T, json::ParseError> read_typed(json::Reader& reader, std::string_view expected, Take take) {
    static_cast<void>(reader.peek());  // moves past white space, so that an error points at the value
    // Remembered before the read, because the reader has moved past the value by the time its kind
    // is known to be wrong.
    const auto at = reader.position();
    auto value = reader.read_value();
    if (!value) {
        return std::unexpected(value.error());
    }
    if (auto taken = take(*value)) {
        return std::move(*taken);
    }
    // Reading a string where the number 5 stands gives "invalid type: integer `5`, expected a
    // string", placed at the start of the 5.
    return std::unexpected(reader.error_at(at, fmt::format("invalid type: {}, expected {}", describe(*value), expected)));
}

/// Reads a value already known to be of the wrong kind into its type error.
json::ParseError refuse_value(json::Reader& reader, std::string_view expected) {
    // The callback never yields a value, so the result always holds an error: the type error, or
    // the syntax error if the value itself cannot be read. That makes the error() call below
    // valid.
    auto refused = read_typed<bool>(reader, expected, [](const json::Value&) { return std::optional<bool>(); });
    return refused.error();
}

// The order matters: the index into this table selects the target in read_manifest_record, sets
// the bits of its required mask and is the order of values in the array form. A change here must
// be made in those places too.
constexpr std::string_view k_manifest_fields[] = {"version", "date", "notes", "virustotalUrl", "files"};
constexpr std::string_view k_file_fields[] = {"name", "url", "size", "sha256"};

// Bit i of `required` stands for fields[i]. The first required field in table order that was not
// seen is the one reported, whatever the order in the input.
std::expected<void, json::ParseError> require(const json::Reader& reader, const std::vector<bool>& seen,
                                              std::span<const std::string_view> fields, std::size_t required) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if ((required >> i & 1U) != 0 && !seen[i]) {
            return std::unexpected(missing_field(reader, fields[i]));
        }
    }
    return {};
}

std::expected<FileEntry, json::ParseError> read_file_entry(json::Reader& reader) {
    FileEntry entry;
    const auto seen = read_record(reader, "FileEntry", k_file_fields,
                                  [&](json::Reader& r, std::size_t field) -> std::expected<void, json::ParseError> {
                                      // Index 2 is "size", the one number among the texts. Its
                                      // slot in the array below is a null pointer that keeps the
                                      // other indexes in line with the table, so this branch must
                                      // return before the slot is used.
                                      if (field == 2) {
                                          return store(read_u64(r), entry.size);
                                      }
                                      std::string* texts[] = {&entry.name, &entry.url, nullptr, &entry.sha256};
                                      return store(read_string(r), *texts[field]);
                                  });
    if (!seen) {
        return std::unexpected(seen.error());
    }
    // All four bits are set, so every field of a file entry is required.
    if (auto complete = require(reader, *seen, k_file_fields, 0b1111); !complete) {
        return std::unexpected(complete.error());
    }
    return entry;
}

std::expected<void, json::ParseError> read_files(json::Reader& reader, std::vector<FileEntry>& files) {
    auto next = reader.peek();
    if (!next) {
        return std::unexpected(next.error());
    }
    // The kind is checked before begin_array so that a wrong value gets the same "invalid type"
    // wording as the typed readers give.
    if (*next != json::Reader::Next::Array) {
        return std::unexpected(refuse_value(reader, "a sequence"));
    }
    if (auto opened = reader.begin_array(); !opened) {
        return opened;
    }
    while (true) {
        auto more = reader.next_item();
        if (!more) {
            return std::unexpected(more.error());
        }
        if (!*more) {
            return {};
        }
        auto entry = read_file_entry(reader);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        // Entries are appended as they are read, so after an error the list may hold those before
        // the bad one. read_manifest_record then drops the whole manifest.
        files.push_back(std::move(*entry));
    }
}

}  // namespace

json::ParseError missing_field(const json::Reader& reader, std::string_view key) {
    return reader.error(fmt::format("missing field `{}`", key));
}

std::expected<std::vector<bool>, json::ParseError> read_record(json::Reader& reader, std::string_view record,
                                                               std::span<const std::string_view> fields,
                                                               const FieldReader& read_field) {
    std::vector<bool> seen(fields.size(), false);
    auto next = reader.peek();
    if (!next) {
        return std::unexpected(next.error());
    }
    if (*next == json::Reader::Next::Array) {
        if (auto opened = reader.begin_array(); !opened) {
            return std::unexpected(opened.error());
        }
        std::size_t count = 0;
        while (true) {
            auto more = reader.next_item();
            if (!more) {
                return std::unexpected(more.error());
            }
            if (!*more) {
                break;
            }
            // Values beyond the table have no field to go to, but are still skipped and counted,
            // so that the message below can give the true length. Five values for a file entry
            // give "invalid length 5, expected struct FileEntry with 4 elements".
            auto read = count < fields.size() ? read_field(reader, count) : reader.skip_value();
            if (!read) {
                return std::unexpected(read.error());
            }
            ++count;
        }
        // The array form has no names, so a shorter array is refused even if the fields left out
        // are optional in the object form.
        if (count != fields.size()) {
            return std::unexpected(reader.error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                            count, record, fields.size())));
        }
        // The length matched, so every field was read and the caller's check for required fields
        // will pass.
        seen.assign(fields.size(), true);
        return seen;
    }
    if (*next != json::Reader::Next::Object) {
        // Neither an array nor an object: the value is read only to describe it in the error.
        return std::unexpected(refuse_value(reader, fmt::format("struct {}", record)));
    }
    if (auto opened = reader.begin_object(); !opened) {
        return std::unexpected(opened.error());
    }
    std::string key;
    while (true) {
        auto more = reader.next_key(key);
        if (!more) {
            return std::unexpected(more.error());
        }
        if (!*more) {
            return seen;
        }
        const auto found = std::ranges::find(fields, key);
        if (found == fields.end()) {
            // The value of an unknown key must still be consumed, or the next call to next_key
            // would start at that value.
            if (auto skipped = reader.skip_value(); !skipped) {
                return std::unexpected(skipped.error());
            }
            continue;
        }
        const auto index = static_cast<std::size_t>(found - fields.begin());
        // Checked before the value is read, so a repeated key cannot overwrite the value stored
        // first.
        if (seen[index]) {
            return std::unexpected(reader.error(fmt::format("duplicate field `{}`", key)));
        }
        seen[index] = true;
        if (auto read = read_field(reader, index); !read) {
            return std::unexpected(read.error());
        }
    }
}

std::expected<std::string, json::ParseError> read_string(json::Reader& reader) {
    return read_typed<std::string>(reader, "a string", [](json::Value& v) {
        // Moving the text out is fine because the value is dropped right after a successful read;
        // on a mismatch nothing is moved, and the error message can still describe it.
        return v.is_string() ? std::optional<std::string>(std::move(v.as_string())) : std::nullopt;
    });
}

std::expected<std::uint64_t, json::ParseError> read_u64(json::Reader& reader) {
    return read_typed<std::uint64_t>(reader, "u64", [](const json::Value& v) { return v.as_uint64(); });
}

std::expected<bool, json::ParseError> read_bool(json::Reader& reader) {
    return read_typed<bool>(reader, "a boolean",
                            [](const json::Value& v) { return v.is_bool() ? std::optional<bool>(v.as_bool()) : std::nullopt; });
}

std::expected<Manifest, std::string> read_manifest_record(std::string_view body) {
    json::Reader reader(body);
    Manifest manifest;
    // In the order of the first four names in k_manifest_fields; index 4, "files", is handled
    // apart in the callback.
    std::string* texts[] = {&manifest.version, &manifest.date, &manifest.notes, &manifest.virustotal_url};
    auto seen = read_record(reader, "Manifest", k_manifest_fields,
                            [&](json::Reader& r, std::size_t field) -> std::expected<void, json::ParseError> {
                                if (field == 4) {
                                    return read_files(r, manifest.files);
                                }
                                return store(read_string(r), *texts[field]);
                            });
    if (!seen) {
        return std::unexpected(seen.error().to_string());
    }
    // Bits 0 and 4 are set: "version" and "files" are required, while "date", "notes" and
    // "virustotalUrl" may be absent and then keep their default.
    if (auto complete = require(reader, *seen, k_manifest_fields, 0b10001); !complete) {
        return std::unexpected(complete.error().to_string());
    }
    // read_record stops at the end of the record, so what follows it in the body is checked here.
    if (auto finished = reader.finish(); !finished) {
        return std::unexpected(finished.error().to_string());
    }
    return manifest;
}

}  // namespace brimvale::update
