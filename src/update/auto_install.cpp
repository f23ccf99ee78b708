#include "update/auto_install.h"

#include "update/fd.h"
#include "update/record.h"

#include "base/atomic_file.h"
#include "json/write.h"

#include <array>

namespace brimvale::update {
namespace {

constexpr std::array<std::string_view, 1> k_settings_fields = {"auto_install"};

}  // namespace

bool load_auto_install(const std::filesystem::path& settings_dir) {
    const auto text = base::read_file(settings_dir / "update.json");
    if (!text) {
        return false;
    }
    json::Reader reader(*text);
    bool value = false;
    const auto seen = read_record(reader, "Settings", k_settings_fields, [&](json::Reader& r, std::size_t) {
        return store(read_bool(r), value);
    });
    return seen && reader.finish() && value;
}

std::expected<void, std::string> save_auto_install(const std::filesystem::path& settings_dir, bool value) {
    json::Object settings;
    settings["auto_install"] = value;
    const std::string text = json::write_pretty(json::Value(std::move(settings)));
    // Written straight over the old file: a torn write only costs the preference.
    return write_file_over(settings_dir / "update.json", text);
}

}  // namespace brimvale::update
