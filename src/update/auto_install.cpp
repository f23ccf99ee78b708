/*
 * Stores one boolean preference as JSON in the settings folder. Loading and saving go through the
 * same field table, so the key written is the key looked up later. Loading folds each failure into
 * false, while saving hands its error to the caller.
 */
#include "update/auto_install.h"

#include "update/fd.h"

#include "base/atomic_file.h"
#include "json/record.h"

namespace brimvale::update {
namespace {

/// "update.json".
struct Settings {
    bool auto_install = false;

    static const json::RecordTable<Settings>& json_record() {
        static const json::RecordTable<Settings> table("Settings", {
            json::field<&Settings::auto_install>("auto_install", json::Missing::Default),
        });
        return table;
    }
};

}  // namespace

bool load_auto_install(const std::filesystem::path& settings_dir) {
    const auto text = base::read_file(settings_dir / "update.json");
    if (!text) {
        return false;
    }
    const auto settings = json::record_from_text<Settings>(*text);
    // A text that fails to parse leaves `settings` empty, and the short circuit then gives false
    // without reading the field.
    return settings && settings->auto_install;
}

std::expected<void, std::string> save_auto_install(const std::filesystem::path& settings_dir, bool value) {
    const std::string text =
        json::record_to_json(Settings{value}, json::FloatStyle::SignedExponent, json::Layout::Pretty);
    // Written straight over the old file: a torn write only costs the preference.
    return write_file_over(settings_dir / "update.json", text);
}

}  // namespace brimvale::update
