// The JSON reader and writers: a text that reads is written (compact and pretty, in both float
// styles), and each written text reads back to the same value, floats to the same bits; the
// compact text of the value read back is the same text.

#include "check.h"

#include "json/parse.h"
#include "json/write.h"

#include <bit>
#include <string>

namespace {

using namespace brimvale;

// Equality that also tells -0.0 from 0.0 and an integer from a float of the same value.
bool same(const json::Value& a, const json::Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case json::Value::Kind::Float: return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    case json::Value::Kind::Array: {
        const json::Array& x = a.as_array();
        const json::Array& y = b.as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i])) return false;
        }
        return true;
    }
    case json::Value::Kind::Object: {
        const json::Object& x = a.as_object();
        const json::Object& y = b.as_object();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second)) return false;
        }
        return true;
    }
    default: return a == b;
    }
}

void check_reads_back(const json::Value& value, const std::string& text, const char* what) {
    const auto again = json::parse(text);
    if (!again) fuzz::check_equal(again.error().to_string(), text, what);
    fuzz::check(same(value, *again), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = json::parse(text);
    if (!value) return 0;

    for (const json::FloatStyle style : {json::FloatStyle::SignedExponent, json::FloatStyle::BareExponent}) {
        const std::string compact = json::write_compact(*value, style);
        check_reads_back(*value, compact, "the compact text reads back");
        fuzz::check_equal(compact, json::write_compact(*json::parse(compact), style), "the compact text is stable");
        check_reads_back(*value, json::write_pretty(*value, style), "the pretty text reads back");
    }
    return 0;
}
