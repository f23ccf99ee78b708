// The snapshot record read from JSON text (the local copies) against the same record read from
// the text's JSON value: a text that reads as a record reads from its value to the same record,
// and the record written back reads again to itself.

#include "check.h"

#include "json/parse.h"
#include "json/record.h"
#include "snapshot/records.h"
#include "snapshot/writing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brimvale;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = json::record_from_text<snapshot::Snapshot>(text);
    if (!from_text) return 0;

    auto value = json::parse(text);
    if (!value) fuzz::check_equal(value.error().to_string(), text, "a record's text reads as JSON");
    const auto from_value = json::record_from_value<snapshot::Snapshot>(std::move(*value));
    if (!from_value) fuzz::check_equal(from_value.error(), text, "a record read from its text reads from its value");
    fuzz::check(*from_value == *from_text, "the same record from the text and from its value");

    const std::string written = snapshot::record_to_json(*from_text);
    const auto again = json::record_from_text<snapshot::Snapshot>(written);
    if (!again) fuzz::check_equal(again.error().to_string(), written, "the written record reads again");
    fuzz::check(*again == *from_text, "the written record reads again to itself");
    return 0;
}
