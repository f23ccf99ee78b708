/*
 * Keeps the desktop program's two flags in a JSON file through a private record whose one table
 * serves loading, writing and the check of a file already there, so that all three agree on what
 * is valid.
 */
#include "desktop/ui_settings.h"

#include "base/atomic_file.h"
#include "companion/settings_file.h"
#include "json/record.h"

namespace brimvale::desktop {
namespace {

constexpr std::string_view k_file = "ui.json";

struct UiSettingsRecord {
    bool keep_in_tray = false;
    bool tray_notice_shown = false;

    // Built on the first call and shared after that; the order of its fields is the key order that
    // the array form relies on.
    static const json::RecordTable<UiSettingsRecord>& json_record() {
        static const json::RecordTable<UiSettingsRecord> table(
            "UiSettings", {
                              json::field<&UiSettingsRecord::keep_in_tray>("keep_in_tray", json::Missing::Default),
                              json::field<&UiSettingsRecord::tray_notice_shown>("tray_notice_shown",
                                                                                 json::Missing::Default),
                          });
        return table;
    }
};

}  // namespace

UiSettings load_ui_settings(const std::filesystem::path& settings_dir) {
    const auto text = base::read_file(settings_dir / k_file);
    // Neither failure is reported, so the caller cannot tell default settings from a missing or
    // damaged file.
    if (!text) return {};
    const auto record = json::record_from_text<UiSettingsRecord>(*text);
    if (!record) return {};
    return UiSettings{.keep_in_tray = record->keep_in_tray, .tray_notice_shown = record->tray_notice_shown};
}

std::string ui_settings_json(const UiSettings& settings) {
    const UiSettingsRecord record{.keep_in_tray = settings.keep_in_tray, .tray_notice_shown = settings.tray_notice_shown};
    // The record has no floating-point field, so the float style has no effect here.
    return json::record_to_json(record, json::FloatStyle::SignedExponent, json::Layout::Pretty);
}

std::expected<void, std::string> save_ui_settings(const std::filesystem::path& settings_dir, const UiSettings& settings) {
    // The check is the parse that loading uses, so a file counts as invalid exactly when
    // `load_ui_settings` would ignore its contents.
    return companion::save_settings_file(settings_dir / k_file, ui_settings_json(settings), [](std::string_view text) {
        return json::record_from_text<UiSettingsRecord>(text).has_value();
    });
}

}  // namespace brimvale::desktop
