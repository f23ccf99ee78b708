// The saved-variables reader over the whole text against the same text handed over piece by
// piece (piece sizes chosen by the input's first bytes): the same characters and warnings, or
// the same error.

#include "check.h"
#include "pieces.h"

#include "snapshot/saved_variables.h"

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
    return 0;
}
