#pragma once

#include <string>

#include "json/record.h"
#include "json/write.h"

namespace brimvale::snapshot {

/// Appends the record as compact JSON: keys in declaration order, absent fields left out or
/// written null as its table says, floats with a signed exponent outside the plain range.
/// The state upload, the local copies and the fingerprint all see these bytes.
template <json::Record R>
void write_record(std::string& out, const R& record) {
    json::Output output{out, json::FloatStyle::SignedExponent, json::Layout::Compact};
    json::write_record(output, record);
}

template <json::Record R>
[[nodiscard]] std::string record_to_json(const R& record) {
    std::string out;
    write_record(out, record);
    return out;
}

}  // namespace brimvale::snapshot
