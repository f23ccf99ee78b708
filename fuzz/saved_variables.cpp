// The saved-variables reader over the whole text against the same text handed over piece by
// piece (piece sizes chosen by the input's first bytes): the same characters and warnings, or
// the same error. Each character written as its record's JSON reads back, from the text and from
// its JSON value, to the same character.

#include "check.h"
#include "pieces.h"

#include "json/parse.h"
#include "snapshot/saved_variables.h"
#include "snapshot/writing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brimvale;
    const fuzz::PiecePlan plan = fuzz::read_piece_plan(data, size);

    const auto whole = snapshot::parse_saved_variables(plan.text);
    const auto pieces = snapshot::parse_saved_variables(fuzz::piece_reader(plan));

    fuzz::check(whole.has_value() == pieces.has_value(), "both read or both fail");
    if (!whole) {
        fuzz::check_equal(whole.error().fmt(), pieces.error().fmt(), "the same error");
        fuzz::check(whole.error() == pieces.error(), "the same error");
        return 0;
    }
    fuzz::check(whole->snapshots == pieces->snapshots, "the same characters");
    fuzz::check(whole->warnings == pieces->warnings, "the same warnings");
    for (const snapshot::Snapshot& character : whole->snapshots) {
        const std::string text = snapshot::record_to_json(character);
        const auto from_text = json::record_from_text<snapshot::Snapshot>(text);
        if (!from_text) fuzz::check_equal(from_text.error().to_string(), text, "a written character reads back");
        fuzz::check(*from_text == character, "the written character reads back from its text");
        auto value = json::parse(text);
        if (!value) fuzz::check_equal(value.error().to_string(), text, "a written character reads as JSON");
        const auto from_value = json::record_from_value<snapshot::Snapshot>(std::move(*value));
        if (!from_value) fuzz::check_equal(from_value.error(), text, "a written character reads from its value");
        fuzz::check(*from_value == character, "the written character reads back from its value");
    }
    return 0;
}
