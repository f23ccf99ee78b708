#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "luatable/to_json.h"

namespace brimvale::luatable {

/// The object key of a float key: the shortest digits that read back as `x`, laid out
/// positionally (1e16 gives "10000000000000000", 1e-5 gives "0.00001").
[[nodiscard]] std::string float_key_text(double x);

/// Builds JSON values straight from the parser's reading, by the rules of lua_to_json,
/// without Lua values in between: a table whose entries so far carry the keys 1, 2, 3...
/// keeps only its values (one word each); any other table keeps its entries with their
/// keys until it closes and turns into an array or an object. Key texts wait in one shared
/// buffer and become strings once, in their object's order.
class JsonBuilder {
public:
    using Value = json::Value;

    /// A table key as far as the conversion needs it: an integer (which may make an array),
    /// an object key text (`integer` bytes from `offset` of the key buffer), or none (nil and
    /// table keys, whose entries are dropped).
    struct Key {
        enum class Kind : std::uint8_t { Dropped, Integer, Text };
        Kind kind = Kind::Dropped;
        std::uint32_t offset = 0;
        std::int64_t integer = 0;
    };

    JsonBuilder();

    LuaGlobals globals;

    static Value nil() { return {}; }
    static Value boolean(bool value) { return value; }
    static Value integer(std::int64_t value) { return value; }
    static Value floating(double value) { return value; }
    static Value string(std::string_view text) { return Value(text); }
    Key name_key(std::string_view name) { return text_key(name); }
    Key text_key(std::string_view text);
    static Key integer_key(std::int64_t value) { return Key{Key::Kind::Integer, 0, value}; }
    Key value_key(Value value);

    std::size_t open_table();
    void add(Key key, Value value);
    void add_indexed(std::int64_t index, Value value);
    Value close_table(std::size_t mark);
    void abandon_table(std::size_t mark);
    void assign(std::string name, Value value) { globals.insert_or_assign(std::move(name), std::move(value)); }

private:
    struct Entry {
        Key key;
        Value value;
    };
    struct Frame {
        std::size_t value_base = 0;  // on m_values, while the table is a sequence
        std::size_t entry_base = 0;  // on m_entries, once it is not
        std::size_t text_base = 0;   // on m_key_texts
        std::int64_t count = 0;      // values of the sequence
        bool sequence = true;
        // A long sequence grows in storage of its own, which becomes its array: moving it
        // off the shared stack at the close would hold it twice.
        std::vector<Value> own;
    };

    void leave_sequence(Frame& frame);
    Value close_entries(Frame& frame);
    [[nodiscard]] std::string_view key_text(const Key& key) const;

    std::vector<Frame> m_frames;
    std::vector<Value> m_values;
    std::vector<Entry> m_entries;
    std::string m_key_texts;
    std::vector<json::Object::value_type> m_members;  // scratch of close_entries
};

}  // namespace brimvale::luatable
