// The release manifest reader: a manifest that reads is valid, its notes are clean, and written
// back as JSON it reads again to the same manifest. Read from its text, the record is the one
// read from the text's JSON value.

#include "check.h"

#include "json/parse.h"
#include "json/record.h"
#include "update/manifest.h"

#include <string>

namespace {

using namespace brimvale;

constexpr std::string_view k_origin = "https://svc.example";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto from_text = json::record_from_text<update::Manifest>(body)) {
        auto value = json::parse(body);
        fuzz::check(value.has_value(), "a record's text reads as JSON");
        const auto from_value = json::record_from_value<update::Manifest>(std::move(*value));
        if (!from_value) fuzz::check_equal(from_value.error(), body, "a record read from its text reads from its value");
        fuzz::check_equal(json::record_to_json(*from_text), json::record_to_json(*from_value), "the same record");
    }
    const auto manifest = update::parse_manifest(body, k_origin);
    if (!manifest) return 0;

    fuzz::check(update::validate_manifest(*manifest, k_origin).has_value(), "a manifest handed out is valid");
    fuzz::check(update::platform_package(*manifest) != nullptr, "a manifest has this platform's package");
    fuzz::check_equal(update::clean_notes(manifest->notes), manifest->notes, "the notes are clean");

    const std::string written = json::record_to_json(*manifest);
    const auto again = update::parse_manifest(written, k_origin);
    if (!again) fuzz::check_equal(again.error(), written, "the written manifest reads again");
    fuzz::check_equal(json::record_to_json(*again), written, "the written manifest reads to the same manifest");
    return 0;
}
