#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brimvale::desktop {

/// "ui.json": the desktop program's own settings.
struct UiSettings {
    /// Closing the window hides it in the tray instead of ending the program.
    bool keep_in_tray = false;
    /// The one-time tray notice has been acknowledged.
    bool tray_notice_shown = false;
    friend bool operator==(const UiSettings&, const UiSettings&) = default;
};

/// Reads "ui.json" of the settings folder: both false when it is missing, unreadable or
/// invalid (a key given twice, a value that is not a boolean). Unknown keys are skipped, a
/// missing key is false; an array of at most two booleans in key order is read as well.
[[nodiscard]] UiSettings load_ui_settings(const std::filesystem::path& settings_dir);

/// The pretty two-space text of both keys, without a line end after the closing brace.
[[nodiscard]] std::string ui_settings_json(const UiSettings& settings);

/// Writes "ui.json" through a temporary file and a rename, so that an interrupted write leaves
/// the old file; an invalid one in its place is first moved to "ui.json.broken". The error
/// names the file and the step that failed.
[[nodiscard]] std::expected<void, std::string> save_ui_settings(const std::filesystem::path& settings_dir,
                                                                const UiSettings& settings);

}  // namespace brimvale::desktop
