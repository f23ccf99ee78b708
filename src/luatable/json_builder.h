#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_cache.h"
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

    /// The memory a builder builds with, which one reading can hand on to the next: the stacks
    /// of open tables and their entries, and the cache of recent texts.
    struct Memory;

    JsonBuilder();
    explicit JsonBuilder(Memory memory);

    /// Gives up the builder's memory, emptied with its room kept; nothing may be built after.
    [[nodiscard]] Memory release_memory();

    LuaGlobals globals;

    static Value nil() { return {}; }
    static Value boolean(bool value) { return value; }
    static Value integer(std::int64_t value) { return value; }
    static Value floating(double value) { return value; }
    Value string(std::string_view text) { return m_texts.text(text); }
    Key name_key(std::string_view name) { return text_key(name); }
    Key text_key(std::string_view text);
    static Key integer_key(std::int64_t value) { return Key{Key::Kind::Integer, 0, value}; }
    Key value_key(Value value);

    std::size_t open_table();
    void add(Key key, Value value);
    void add_indexed(std::int64_t index, Value&& value) {
        // The commonest entry: the next value of a long sequence, which has room for it.
        Frame& frame = m_frames.back();
        if (frame.sequence && index == frame.count + 1 && frame.own.size() < frame.own.capacity() && !value.is_null()) {
            ++frame.count;
            frame.own.push_back(std::move(value));
            return;
        }
        add_other_indexed(index, std::move(value));
    }
    Value close_table(std::size_t mark);
    void abandon_table(std::size_t mark);
    void assign(std::string name, Value value) { globals.insert_or_assign(std::move(name), std::move(value)); }

protected:
    /// The text of a Text key, valid until the table it was read in closes.
    [[nodiscard]] std::string_view key_text(const Key& key) const;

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

public:
    struct Memory {
        std::vector<Frame> frames;
        std::vector<Value> values;
        std::vector<Entry> entries;
        std::string key_texts;
        std::vector<json::Object::value_type> members;
        json::TextCache texts;
    };

private:
    void add_other_indexed(std::int64_t index, Value value);
    void leave_sequence(Frame& frame);
    Value close_entries(Frame& frame);

    std::vector<Frame> m_frames;
    std::vector<Value> m_values;
    std::vector<Entry> m_entries;
    std::string m_key_texts;
    std::vector<json::Object::value_type> m_members;  // scratch of close_entries
    json::TextCache m_texts;
};

/// Takes over a table as soon as it is read, given the path to it: the global's name, then the
/// key text of each entry on the way down (integer keys in decimal). What it gives back stands
/// in the table's place, and is what the globals hold.
using TableHandler = std::function<json::Value(std::span<const std::string> path, json::Value table)>;

/// A JsonBuilder that hands each table at `depth` (a global's own table is at depth 1) to a
/// handler as it closes, so that a large text's parts need not all be held as JSON at once.
/// Only the values of entries and globals are handed over, not tables standing as keys, nor
/// tables under a key that drops them (nil or a table).
class HandingJsonBuilder : public JsonBuilder {
public:
    HandingJsonBuilder(std::size_t depth, TableHandler handler, Memory memory = {});

    void enter_global(std::string_view name);
    // Below the levels followed, the commonest entries only say that a value comes.
    void enter_key(std::size_t depth, const Key& key) {
        if (depth >= m_depth) {
            m_announced = true;
            return;
        }
        enter_followed_key(depth, key);
    }
    void enter_index(std::size_t depth, std::int64_t index) {
        if (depth >= m_depth) {
            m_announced = true;
            return;
        }
        enter_followed_index(depth, index);
    }
    void enter_bracketed_key(std::size_t depth);

    std::size_t open_table() {
        const std::size_t depth = m_handed.size() + 1;
        m_handed.push_back(depth == m_depth && m_announced && kept_down_to(depth));
        m_announced = false;
        return JsonBuilder::open_table();
    }
    Value close_table(std::size_t mark) {
        const bool handed = m_handed.back();
        m_handed.pop_back();
        Value table = JsonBuilder::close_table(mark);
        if (!handed) return table;
        return hand_over(std::move(table));
    }
    void abandon_table(std::size_t mark);

private:
    void announce(std::size_t depth, std::string_view text, bool known);
    void enter_followed_key(std::size_t depth, const Key& key);
    void enter_followed_index(std::size_t depth, std::int64_t index);
    [[nodiscard]] bool kept_down_to(std::size_t depth) const;
    Value hand_over(Value table);

    std::size_t m_depth;
    TableHandler m_handler;
    /// The path down to the entry read last at each depth above `m_depth`, whether each part
    /// of it leads to a value that is kept (not a key, nor under a dropping key), and whether
    /// the table that opens next is the value of the entry announced last.
    std::vector<std::string> m_path;
    std::vector<bool> m_kept;
    bool m_announced = false;
    /// Of each open table, whether it is handed over when it closes.
    std::vector<bool> m_handed;
};

}  // namespace brimvale::luatable
