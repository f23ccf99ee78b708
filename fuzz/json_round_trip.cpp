// The JSON reader and writers. The pull reader walked member by member and item by item, and its
// skipping scan, agree with reading the whole value: the same value or the same error. A text
// that reads is written (compact and pretty, in both float styles), and each written text reads
// back to the same value, floats to the same bits; the compact text of the value read back is
// the same text.

#include "check.h"

#include "json/parse.h"
#include "json/reader.h"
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

// The value as the pull reader's member and item steps see it; of duplicate keys the later wins.
std::expected<json::Value, json::ParseError> walk(json::Reader& in) {
    const auto next = in.peek();
    if (!next) return std::unexpected(next.error());
    if (*next == json::Reader::Next::Number) {
        json::Reader::Number number;
        if (auto read = in.read_number(number); !read) return std::unexpected(read.error());
        return number.to_value();
    }
    if (*next == json::Reader::Next::Object) {
        if (auto opened = in.begin_object(); !opened) return std::unexpected(opened.error());
        json::Value object = json::Object{};
        std::string_view key;
        while (true) {
            const auto more = in.next_key_view(key);
            if (!more) return std::unexpected(more.error());
            if (!*more) return object;
            const std::string name(key);
            auto member = walk(in);
            if (!member) return member;
            object[name] = std::move(*member);
        }
    }
    if (*next == json::Reader::Next::Array) {
        if (auto opened = in.begin_array(); !opened) return std::unexpected(opened.error());
        json::Array items;
        while (true) {
            const auto more = in.next_item();
            if (!more) return std::unexpected(more.error());
            if (!*more) return json::Value(std::move(items));
            auto item = walk(in);
            if (!item) return item;
            items.push_back(std::move(*item));
        }
    }
    return in.read_value();
}

std::string outcome(const std::expected<json::Value, json::ParseError>& value) {
    return value ? json::write_compact(*value) : "error: " + value.error().to_string();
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

    json::Reader walked(text);
    auto steps = walk(walked);
    if (steps) {
        if (auto end = walked.finish(); !end) steps = std::unexpected(end.error());
    }
    fuzz::check_equal(outcome(value), outcome(steps), "read member by member");
    if (value) fuzz::check(same(*value, *steps), "read member by member");

    json::Reader skipped(text);
    auto skip = skipped.skip_value();
    if (skip) skip = skipped.finish();
    fuzz::check_equal(value ? "ok" : "error: " + value.error().to_string(),
                      skip ? "ok" : "error: " + skip.error().to_string(), "skipped");
    if (!value) return 0;

    for (const json::FloatStyle style : {json::FloatStyle::SignedExponent, json::FloatStyle::BareExponent}) {
        const std::string compact = json::write_compact(*value, style);
        check_reads_back(*value, compact, "the compact text reads back");
        fuzz::check_equal(compact, json::write_compact(*json::parse(compact), style), "the compact text is stable");
        check_reads_back(*value, json::write_pretty(*value, style), "the pretty text reads back");
    }
    return 0;
}
