#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {

/// Writes a settings file's one object: two-space indentation, one key per line in the order
/// given, ": " after each key, list and map entries one level deeper, "[]" and "{}" when
/// empty, no line break after the closing brace.
class PrettyObject {
public:
    void add_text(std::string_view key, const std::optional<std::string>& value);
    void add_bool(std::string_view key, bool value);
    void add_uint(std::string_view key, std::uint64_t value);
    void add_list(std::string_view key, const std::vector<std::string>& items);
    void add_map(std::string_view key, const std::map<std::string, std::string>& entries);
    [[nodiscard]] std::string finish() &&;

private:
    void begin_member(std::string_view key);
    std::string m_out = "{";
    bool m_first = true;
};

/// Settings files larger than this are refused unread, as broken.
inline constexpr std::size_t k_max_settings_file_bytes = 1024 * 1024;

/// A settings file that is there but cannot be used: unreadable, too large or breaking the
/// reading rules. Its record's defaults apply until it reads again; the next save moves it
/// aside to "<name>.broken" instead of writing over it.
struct BrokenSettingsFile {
    std::filesystem::path path;
    /// What is wrong, e.g. "expected value at line 3 column 13" or "larger than 1048576 bytes".
    std::string reason;

    /// The one line a program shows for it, with its line feed.
    [[nodiscard]] std::string warning() const;
    friend bool operator==(const BrokenSettingsFile&, const BrokenSettingsFile&) = default;
};

/// A settings record as read, and what was wrong with its file when it was not usable.
template <typename T>
struct LoadedSettings {
    T value;
    std::optional<BrokenSettingsFile> broken;
};

/// Reads a settings file's text by its rules: the record, or why the text breaks them.
template <typename T>
using SettingsParser = std::expected<T, std::string> (*)(std::string_view text);

/// Reads a settings file: a missing one gives the default record silently; one that cannot be
/// read, is larger than 1 MiB or breaks `parse`'s rules gives the default record and says why.
template <typename T>
[[nodiscard]] LoadedSettings<T> load_settings_file(const std::filesystem::path& path, SettingsParser<T> parse);

/// "<name>.broken" beside a settings file.
[[nodiscard]] std::filesystem::path broken_settings_path(const std::filesystem::path& target);

/// Saves a settings file through "<name>.tmp" and a rename: "write {}: {}" names the
/// temporary file, "rename {}: {}" the target. A target that is there but broken by the
/// rules of `still_valid` is first renamed to "<name>.broken" (replacing an older one), so
/// that a save never writes over what the user may still want; "rename {}: {}" then names it.
[[nodiscard]] std::expected<void, std::string> save_settings_file(const std::filesystem::path& target,
                                                                  std::string_view text,
                                                                  bool (*still_valid)(std::string_view text));

namespace detail {
/// The text of a settings file: none when missing; why it cannot be used otherwise.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_settings_text(
    const std::filesystem::path& path);
}  // namespace detail

template <typename T>
LoadedSettings<T> load_settings_file(const std::filesystem::path& path, SettingsParser<T> parse) {
    auto text = detail::read_settings_text(path);
    if (!text) return {T{}, BrokenSettingsFile{path, std::move(text.error())}};
    if (!*text) return {T{}, std::nullopt};
    auto parsed = parse(**text);
    if (!parsed) return {T{}, BrokenSettingsFile{path, std::move(parsed.error())}};
    return {std::move(*parsed), std::nullopt};
}

}  // namespace brimvale::companion
