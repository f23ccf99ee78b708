/*
 * Turns the parser's openings, entries and closings of tables into JSON values on shared stacks,
 * where each open table owns the tail past the bases its frame recorded. A table starts as a
 * sequence of bare values; the first entry to break the order 1, 2, 3... turns them into keyed
 * entries, and the close then decides between array and object. Since a table owns only the tail,
 * tables must close or be abandoned innermost first, and a closed table's value goes back to the
 * caller, who adds it to the parent. HandingJsonBuilder follows the path alongside and passes
 * chosen tables through a handler as they close.
 */
#include "luatable/json_builder.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/memory.h"
#include "luatable/grammar.h"
#include "luatable/limits.h"

namespace brimvale::luatable {
namespace {

// Sequences longer than this move to storage of their own.
constexpr std::size_t k_own_storage = 1024;

// Erasing keeps the capacity, so tables opened later reuse the room. `size` must not exceed the
// current size.
template <typename T>
void truncate(std::vector<T>& items, std::size_t size) {
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(size), items.end());
}

// `values` moved into new storage for `capacity` values, which asks for huge pages before a
// value is written to it. Long lists grow fourfold: the unused part of the storage is never
// touched, so it costs address space only, while each growth touches every value once more.
std::vector<json::Value> moved_to_storage(std::span<json::Value> values, std::size_t capacity) {
    std::vector<json::Value> storage;
    storage.reserve(capacity);
    base::advise_huge_pages(storage.data(), capacity * sizeof(json::Value));
    // The values fit the reserved capacity, so they land in the advised storage without another
    // allocation.
    storage.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    return storage;
}

}  // namespace

std::string float_key_text(double x) {
    // -0.0 compares equal too, so it loses its sign here.
    if (x == 0.0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    assert(result.ec == std::errc{});
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    if (e == std::string_view::npos) return std::string(scientific);  // inf, nan
    std::string_view mantissa = scientific.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits += c;
    }
    std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars accepts a minus sign but no plus.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    // No digit falls behind the point: 1.5e+03 has digits "15" and exponent 3, so 3 - 1 = 2 zeros
    // follow and give "1500".
    if (exponent >= count - 1) {
        text += digits;
        text.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        // The point falls among the digits: 1.25e+01 has exponent 1, so two digits stand before
        // it, "12.5".
        const auto whole = static_cast<std::size_t>(exponent + 1);
        text += digits.substr(0, whole);
        text += '.';
        text += digits.substr(whole);
    } else {
        text += "0.";
        // 2.5e-03 takes 3 - 1 = 2 zeros after "0.", which gives "0.0025".
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    }
    return text;
}

JsonBuilder::JsonBuilder() : JsonBuilder(Memory{}) {}

JsonBuilder::JsonBuilder(Memory memory)
    : m_frames(std::move(memory.frames)),
      m_values(std::move(memory.values)),
      m_entries(std::move(memory.entries)),
      m_key_texts(std::move(memory.key_texts)),
      m_members(std::move(memory.members)),
      m_texts(std::move(memory.texts)) {
    // Memory given up after an error may hold the tables that were open.
    m_frames.clear();
    m_values.clear();
    m_entries.clear();
    m_key_texts.clear();
    m_members.clear();
    m_texts.reuse_memory();
    m_frames.reserve(k_max_depth + 1);
}

JsonBuilder::Memory JsonBuilder::release_memory() {
    // The stacks go out as they are, even with tables still open; the constructor that takes them
    // over clears them.
    return Memory{std::move(m_frames), std::move(m_values), std::move(m_entries), std::move(m_key_texts),
                  std::move(m_members), std::move(m_texts)};
}

JsonBuilder::Key JsonBuilder::text_key(std::string_view text) {
    assert(m_key_texts.size() + text.size() <= 0xFFFFFFFFu && "key texts are bounded by the file limit");
    // A Text key keeps its length in `integer`: "name" added to a buffer of 10 bytes gives offset
    // 10 and integer 4. An offset stays right when the buffer grows and moves, as a pointer would
    // not.
    const Key key{Key::Kind::Text, static_cast<std::uint32_t>(m_key_texts.size()), static_cast<std::int64_t>(text.size())};
    m_key_texts += text;
    return key;
}

JsonBuilder::Key JsonBuilder::value_key(Value value) {
    switch (value.kind()) {
    case Value::Kind::Bool: return text_key(value.as_bool() ? "true" : "false");
    case Value::Kind::Int: return integer_key(*value.as_int64());
    case Value::Kind::Float:
        // A float that counts as an integer takes an Integer key, so it can still be part of an
        // array.
        if (const auto integer = detail::integral_key(value.as_float())) return integer_key(*integer);
        return text_key(float_key_text(value.as_float()));
    case Value::Kind::String: return text_key(value.as_string());
    default: return {};  // nil, or a table
    }
}

std::string_view JsonBuilder::key_text(const Key& key) const {
    // This views the shared buffer, so it must be used before another key text is appended, which
    // may move the bytes.
    return std::string_view(m_key_texts).substr(key.offset, static_cast<std::size_t>(key.integer));
}

std::size_t JsonBuilder::open_table() {
    // The key text of the entry this table belongs to, if added before this call, lies below
    // text_base and so outlives the table's close.
    m_frames.push_back(Frame{.value_base = m_values.size(),
                             .entry_base = m_entries.size(),
                             .text_base = m_key_texts.size(),
                             .count = 0,
                             .sequence = true,
                             .own = {}});
    return m_frames.size() - 1;
}

void JsonBuilder::add(Key key, Value value) {
    if (key.kind == Key::Kind::Integer) {
        add_other_indexed(key.integer, std::move(value));
        return;
    }
    // Entries with nil values are dropped before anything else is decided.
    if (value.is_null()) return;
    // A Dropped key with a value ends the sequence too and is stored, which makes the table close
    // as an object even if its other keys are 1..n.
    Frame& frame = m_frames.back();
    if (frame.sequence) leave_sequence(frame);
    m_entries.push_back(Entry{std::move(key), std::move(value)});
}

void JsonBuilder::add_other_indexed(std::int64_t index, Value value) {
    // A nil leaves the count alone, so in {1, nil, 3} the value at index 3 meets an expected 2 and
    // ends the sequence.
    if (value.is_null()) return;
    Frame& frame = m_frames.back();
    if (!frame.sequence || index != frame.count + 1) {
        if (frame.sequence) leave_sequence(frame);
        m_entries.push_back(Entry{integer_key(index), std::move(value)});
        return;
    }
    ++frame.count;
    if (!frame.own.empty()) {
        // Growing before the push keeps the fourfold step, say 4096 to 16384, instead of the
        // vector's own growth.
        if (frame.own.size() == frame.own.capacity()) frame.own = moved_to_storage(frame.own, 4 * frame.own.capacity());
        frame.own.push_back(std::move(value));
        return;
    }
    m_values.push_back(std::move(value));
    // The 1024th value triggers the move; from then on add_indexed can append directly while there
    // is room.
    if (m_values.size() - frame.value_base >= k_own_storage) {
        frame.own = moved_to_storage(std::span(m_values).subspan(frame.value_base), 4 * k_own_storage);
        truncate(m_values, frame.value_base);
    }
}

// The values so far become entries with their keys 1, 2, 3...
void JsonBuilder::leave_sequence(Frame& frame) {
    frame.sequence = false;
    std::vector<Value>& values = frame.own.empty() ? m_values : frame.own;
    const std::size_t first = frame.own.empty() ? frame.value_base : 0;
    std::int64_t index = 0;
    for (auto it = values.begin() + static_cast<std::ptrdiff_t>(first); it != values.end(); ++it) {
        m_entries.push_back(Entry{integer_key(++index), std::move(*it)});
    }
    // Values below `first` on the shared stack belong to the tables around this one and must stay.
    truncate(values, first);
    frame.own = {};
}

JsonBuilder::Value JsonBuilder::close_table([[maybe_unused]] std::size_t mark) {
    assert(mark + 1 == m_frames.size() && "tables close innermost first");
    Frame& frame = m_frames.back();
    Value result;
    if (!frame.sequence) {
        result = close_entries(frame);
    } else if (frame.count == 0) {
        result = json::Object{};  // an empty table, or one of nils only
    } else if (!frame.own.empty()) {
        result = std::move(frame.own);
    } else {
        const auto first = m_values.begin() + static_cast<std::ptrdiff_t>(frame.value_base);
        result = json::Array(std::make_move_iterator(first), std::make_move_iterator(m_values.end()));
        truncate(m_values, frame.value_base);
    }
    // Keys of entries dropped for their nil values may have left texts too.
    m_key_texts.resize(frame.text_base);
    m_frames.pop_back();
    return result;
}

// A table that is not a sequence in order: an array still when its keys are exactly 1..n in
// another order, else an object.
JsonBuilder::Value JsonBuilder::close_entries(Frame& frame) {
    const auto first = m_entries.begin() + static_cast<std::ptrdiff_t>(frame.entry_base);
    const std::span<Entry> entries(first, m_entries.end());
    // Keys 1..n in some order: each lies within 1..n, which most tables keyed by ids fail at
    // their first entry, before anything is sorted.
    const auto count = static_cast<std::int64_t>(entries.size());
    const bool in_range = std::ranges::all_of(entries, [count](const Entry& e) {
        return e.key.kind == Key::Kind::Integer && e.key.integer >= 1 && e.key.integer <= count;
    });
    Value result;
    if (in_range) {
        std::vector<std::pair<std::int64_t, std::size_t>> keyed;
        keyed.reserve(entries.size());
        // Positions are sorted in place of the entries: keys 2, 1 become (1, 1), (2, 0), so the
        // array takes entry 1, then entry 0.
        for (std::size_t i = 0; i < entries.size(); ++i) keyed.emplace_back(entries[i].key.integer, i);
        std::ranges::sort(keyed);
        bool dense = true;
        // Being in range does not rule out duplicates: {10, 20, [1] = 30} has keys 1, 2, 1, sorted
        // 1, 1, 2, and fails at the second.
        for (std::size_t i = 0; i < keyed.size() && dense; ++i) dense = keyed[i].first == static_cast<std::int64_t>(i + 1);
        // Values are moved out only once the keys are known to be dense, so the object path below
        // finds them intact.
        if (dense) {
            json::Array array;
            array.reserve(keyed.size());
            for (const auto& [key, position] : keyed) array.push_back(std::move(entries[position].value));
            result = std::move(array);
        }
    }
    if (result.is_null()) {
        // In entry order: make_object sorts them, keeping the last of equal keys.
        m_members.clear();
        for (Entry& entry : entries) {
            if (entry.key.kind == Key::Kind::Dropped) continue;
            if (entry.key.kind == Key::Kind::Integer) {
                // `digits` owns the characters the view refers to. Integer 7 and text "7" become
                // equal member keys here, and the later entry wins.
                const auto digits = fmt::format_int(entry.key.integer);
                m_members.emplace_back(json::Key(std::string_view(digits.data(), digits.size())), std::move(entry.value));
            } else {
                m_members.emplace_back(json::Key(key_text(entry.key)), std::move(entry.value));
            }
        }
        result = Value::make_object(m_members);
    }
    truncate(m_entries, frame.entry_base);
    return result;
}

void JsonBuilder::abandon_table([[maybe_unused]] std::size_t mark) {
    assert(mark + 1 == m_frames.size() && "tables close innermost first");
    const Frame& frame = m_frames.back();
    // Both stacks are cut back whichever one the table was using, as its frame recorded both
    // bases; storage of its own goes with the frame.
    truncate(m_values, frame.value_base);
    truncate(m_entries, frame.entry_base);
    m_key_texts.resize(frame.text_base);
    m_frames.pop_back();
}

HandingJsonBuilder::HandingJsonBuilder(std::size_t depth, TableHandler handler, Memory memory)
    : JsonBuilder(std::move(memory)), m_depth(depth), m_handler(std::move(handler)), m_path(depth), m_kept(depth, false) {
    m_handed.reserve(k_max_depth + 1);
}

void HandingJsonBuilder::announce(std::size_t depth, std::string_view text, bool kept) {
    // Set even below the followed levels, which have no slot in m_path. With m_depth 2, slot 0
    // holds the global's name and slot 1 the key in its table.
    m_announced = true;
    if (depth >= m_depth) return;
    m_path[depth].assign(text);
    m_kept[depth] = kept;
}

void HandingJsonBuilder::enter_global(std::string_view name) { announce(0, name, true); }

void HandingJsonBuilder::enter_followed_key(std::size_t depth, const Key& key) {
    switch (key.kind) {
    case Key::Kind::Text: announce(depth, key_text(key), true); break;
    case Key::Kind::Integer: enter_followed_index(depth, key.integer); break;
    // The slot is marked as not kept, so no table beneath this key is handed over.
    case Key::Kind::Dropped: announce(depth, {}, false); break;
    }
}

void HandingJsonBuilder::enter_followed_index(std::size_t depth, std::int64_t index) {
    const auto digits = fmt::format_int(index);
    announce(depth, std::string_view(digits.data(), digits.size()), true);
}

void HandingJsonBuilder::enter_bracketed_key(std::size_t depth) {
    // A table opening now would be the key itself, so it must not count as an announced value;
    // clearing the slot also rules out tables nested in it until the finished key is entered.
    m_announced = false;
    if (depth < m_depth) m_kept[depth] = false;
}

bool HandingJsonBuilder::kept_down_to(std::size_t depth) const {
    // Checks slots 0 to depth - 1, so `depth` must not exceed m_depth.
    return std::all_of(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(depth), std::identity{});
}

JsonBuilder::Value HandingJsonBuilder::hand_over(Value table) {
    // Entries inside the table write no slots, so the path still names it. Later entries overwrite
    // these strings, so a handler must copy what it wants to keep.
    return m_handler(std::span<const std::string>(m_path.data(), m_depth), std::move(table));
}

void HandingJsonBuilder::abandon_table(std::size_t mark) {
    // m_handed must stay in step with the open frames. The base method is not virtual, so a call
    // through a JsonBuilder reference would skip this pop.
    m_handed.pop_back();
    JsonBuilder::abandon_table(mark);
}

}  // namespace brimvale::luatable
