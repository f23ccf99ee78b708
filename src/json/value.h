#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/key.h"

namespace brimvale::json {

class Value;
class Object;
using Array = std::vector<Value>;

/// Storage for the boxes of the values one reader builds: blocks of 64 KiB, each box a bump of
/// a pointer. A box in a block is not freed alone; the block is given back once the arena has
/// moved on from it and every box in it is gone, in whatever thread. So a value kept from a
/// document keeps the block it lies in alive, and with it up to 64 KiB of that document.
class BoxArena {
public:
    BoxArena() noexcept = default;
    /// `pooled`, for readers of mostly long texts: each block is present before it is filled,
    /// which costs less than a fault at the first touch of each page where the memory is new,
    /// and once an arena has filled a few blocks the rest come from the pooled blocks
    /// (base/memory.h), carved out of huge pages where the system has them. Not for a few
    /// small texts, since a chunk of the pool stays while any of its blocks is in use.
    explicit BoxArena(bool pooled) noexcept : m_pooled(pooled) {}
    BoxArena(BoxArena&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr)), m_next(std::exchange(other.m_next, nullptr)),
          m_end(std::exchange(other.m_end, nullptr)), m_given(std::exchange(other.m_given, 0)),
          m_blocks(other.m_blocks), m_pooled(other.m_pooled) {}
    BoxArena& operator=(BoxArena&& other) noexcept {
        if (this != &other) {
            retire();
            m_block = std::exchange(other.m_block, nullptr);
            m_next = std::exchange(other.m_next, nullptr);
            m_end = std::exchange(other.m_end, nullptr);
            m_given = std::exchange(other.m_given, 0);
            m_blocks = other.m_blocks;
            m_pooled = other.m_pooled;
        }
        return *this;
    }
    ~BoxArena() { retire(); }

    /// Gives from the start of the current block again when none of its boxes is left, so
    /// that a reader whose last document is gone fills the same memory once more.
    void reuse_if_unused() noexcept;

private:
    friend class Value;
    static constexpr std::size_t k_block_bytes = std::size_t{1} << 16;
    static constexpr std::size_t k_max_box = 4096;  // larger boxes take an allocation of their own
    static constexpr std::uint32_t k_blocks_before_pool = 4;

    // Room for `bytes` (8-aligned) in the current block or a new one; nullptr for a large box.
    void* allocate(std::size_t bytes) {
        const std::size_t rounded = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(m_end - m_next) < rounded) return allocate_in_new_block(rounded);
        void* box = m_next;
        m_next += rounded;
        ++m_given;
        return box;
    }
    void* allocate_in_new_block(std::size_t rounded);
    // Lets go of the current block, which goes once its last box does.
    void retire() noexcept;
    // A box's block lost it.
    static void release(const void* box) noexcept;

    char* m_block = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::uint64_t m_given = 0;   // boxes given from the current block
    std::uint32_t m_blocks = 0;  // blocks taken, up to k_blocks_before_pool
    bool m_pooled = false;
};

/// The key orders of objects recently built through it, for a reader of a document whose many
/// objects give the same keys in the same order: such an object is placed in the remembered
/// order without sorting, once that order is seen to put its keys strictly ascending, so the
/// result is the same as without it.
class ObjectShapes {
public:
    ObjectShapes() noexcept = default;

    /// Objects of 2 to this many members are remembered, in this many slots.
    static constexpr std::size_t k_max_members = 32;
    static constexpr std::size_t k_slots = 64;

private:
    friend class Value;
    struct Shape {
        std::uint8_t size = 0;
        std::array<std::uint8_t, k_max_members> order;
    };
    std::array<Shape, k_slots> m_shapes{};
};

/// A JSON value. Integers (exact over the signed and the unsigned 64-bit range) and floats
/// stay apart: 60 and 60.0 are different values.
///
/// One 64-bit word, since documents hold millions of these: a float is stored as itself
/// (every NaN as one quiet NaN); the other kinds live in the NaN patterns with the sign bit
/// set, which no stored float uses: null, booleans and integers of 48 bits inline, texts,
/// arrays, objects and wider integers behind a pointer to a box the value owns. A text's box
/// is one allocation holding its length and bytes; texts never change, so copies of a value
/// share its text's box (counted atomically: copies may live in other threads). The boxes of
/// a value read from text lie in the blocks of its reader's BoxArena, not in allocations of
/// their own.
class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : m_bits(tagged(Tag::Bool, b ? 1 : 0)) {}
    /// Any integer type; non-negative values that fit int64 are Int, larger unsigned ones
    /// UInt, so that one number has one representation.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n) {
        if constexpr (std::is_signed_v<T>) {
            set_int(static_cast<std::int64_t>(n));
        } else if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX)) {
            set_int(static_cast<std::int64_t>(n));
        } else {
            set_uint(static_cast<std::uint64_t>(n));
        }
    }
    Value(double f) noexcept : m_bits(f != f ? k_quiet_nan : std::bit_cast<std::uint64_t>(f)) {}
    Value(float f) noexcept : Value(static_cast<double>(f)) {}
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);
    /// An object of `members` in any order, which are moved out; of equal keys the last is
    /// kept. The object and its members take one allocation.
    [[nodiscard]] static Value make_object(std::span<std::pair<Key, Value>> members);
    /// make_object, in an order `shapes` remembers when it fits the keys, with the object's
    /// box from `arena`.
    [[nodiscard]] static Value make_object(std::span<std::pair<Key, Value>> members, ObjectShapes& shapes,
                                           BoxArena& arena);
    /// A text or an array whose box comes from `arena`.
    [[nodiscard]] static Value make_text(std::string_view text, BoxArena& arena);
    [[nodiscard]] static Value make_array(Array items, BoxArena& arena);

    Value(const Value& other);
    Value(Value&& other) noexcept : m_bits(std::exchange(other.m_bits, k_null)) {}
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            release();
            m_bits = std::exchange(other.m_bits, k_null);
        }
        return *this;
    }
    ~Value() { release(); }

    [[nodiscard]] Kind kind() const noexcept;
    [[nodiscard]] bool is_null() const { return m_bits == k_null; }
    [[nodiscard]] bool is_bool() const { return is(Tag::Bool); }
    /// Int or UInt.
    [[nodiscard]] bool is_integer() const { return is(Tag::SmallInt) || is(Tag::WideInt) || is(Tag::UInt); }
    [[nodiscard]] bool is_float() const { return !is_tagged(); }
    [[nodiscard]] bool is_number() const { return is_integer() || is_float(); }
    [[nodiscard]] bool is_string() const { return is(Tag::String); }
    [[nodiscard]] bool is_array() const { return is(Tag::Array); }
    [[nodiscard]] bool is_object() const { return is(Tag::Object); }

    /// Typed access; the kind must match (checked by assert).
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] double as_float() const;
    /// The text, valid while the value lives and is not assigned to.
    [[nodiscard]] std::string_view as_string() const;
    [[nodiscard]] const Array& as_array() const;
    [[nodiscard]] Array& as_array();
    [[nodiscard]] const Object& as_object() const;
    [[nodiscard]] Object& as_object();

    /// The integer when this is an integer that fits; no value otherwise (floats included).
    [[nodiscard]] std::optional<std::int64_t> as_int64() const;
    [[nodiscard]] std::optional<std::uint64_t> as_uint64() const;
    /// Integer or float as a double (integers rounded to nearest); no value for other kinds.
    [[nodiscard]] std::optional<double> as_number() const;

    /// Object member lookup; nullptr when this is not an object or lacks the key.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    /// Object member, inserted as null when missing; a null value becomes an empty object first.
    Value& operator[](std::string_view key);
    /// Appends to an array; a null value becomes an empty array first.
    void push_back(Value v);

    /// Same kind and same content; floats compare as doubles do.
    friend bool operator==(const Value& a, const Value& b);

private:
    // A tagged word: the top 13 bits set (sign, exponent, quiet bit), three bits of tag, 48
    // bits of payload. No float is stored with this pattern, since every NaN is stored as
    // the positive quiet NaN.
    enum class Tag : std::uint64_t { Null, Bool, SmallInt, WideInt, UInt, String, Array, Object };
    static constexpr std::uint64_t k_tagged = 0xFFF8'0000'0000'0000;
    static constexpr std::uint64_t k_payload = 0x0000'FFFF'FFFF'FFFF;
    static constexpr std::uint64_t k_null = k_tagged;
    static constexpr std::uint64_t k_quiet_nan = 0x7FF8'0000'0000'0000;  // every NaN is stored as this
    static constexpr std::int64_t k_small_min = -(std::int64_t{1} << 47);
    static constexpr std::int64_t k_small_max = (std::int64_t{1} << 47) - 1;

    static constexpr std::uint64_t tagged(Tag tag, std::uint64_t payload) {
        return k_tagged | (static_cast<std::uint64_t>(tag) << 48) | (payload & k_payload);
    }
    [[nodiscard]] bool is_tagged() const { return (m_bits & k_tagged) == k_tagged; }
    [[nodiscard]] Tag tag() const { return static_cast<Tag>((m_bits >> 48) & 7); }
    [[nodiscard]] bool is(Tag t) const { return is_tagged() && tag() == t; }
    // The boxed tags are the highest, and no stored float lies above the tagged patterns:
    // one comparison, which every destructor makes.
    static constexpr std::uint64_t k_first_boxed = k_tagged | (static_cast<std::uint64_t>(Tag::WideInt) << 48);
    [[nodiscard]] bool is_boxed() const { return m_bits >= k_first_boxed; }
    // In the payload of a boxed value: the box lies in a block of a BoxArena.
    static constexpr std::uint64_t k_in_block = 1;
    template <typename T>
    [[nodiscard]] T* box() const {
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(m_bits & k_payload & ~k_in_block));
    }
    void set_box(Tag tag, const void* box);
    // set_box for a box from `arena` when `in_arena`, else from the heap.
    void set_box(Tag tag, const void* box, bool in_arena) {
        set_box(tag, box);
        if (in_arena) m_bits |= k_in_block;
    }
    // Frees the memory of this value's box, whose content is gone.
    void free_box(void* box) const noexcept;
    void set_int(std::int64_t n) {
        if (n >= k_small_min && n <= k_small_max) {
            m_bits = tagged(Tag::SmallInt, static_cast<std::uint64_t>(n));
        } else {
            set_box(Tag::WideInt, new std::int64_t(n));
        }
    }
    void set_uint(std::uint64_t n) { set_box(Tag::UInt, new std::uint64_t(n)); }
    void set_text(std::string_view text, BoxArena* arena = nullptr);
    // Room for a box of `bytes` from `arena` when it has some, else from the heap.
    static void* new_box(std::size_t bytes, BoxArena* arena, bool& in_arena);
    // A box holding an empty object with room for `capacity` members after it.
    static Object* new_object_box(std::size_t capacity, BoxArena* arena, bool& in_arena);
    static Value make_object(std::span<std::pair<Key, Value>> members, BoxArena* arena);
    // An object box of the first `size` members of `members` as `order` lists them.
    template <typename Order>
    static Value place_object(std::span<std::pair<Key, Value>> members, const Order& order, std::size_t size,
                              BoxArena* arena);
    [[nodiscard]] std::int64_t int_value() const;
    // Frees the box, if any; leaves the bits as they were.
    void release() noexcept {
        if (is_boxed()) release_box();
    }
    void release_box() noexcept;

    std::uint64_t m_bits = k_null;
};

/// The members of a JSON object: each key once, in ascending bytewise order, kept in one
/// sorted array of 24-byte members (a Key and a Value). Lookups are binary searches; inserting
/// a key in the middle moves the ones after it and, like any insertion into a vector, may
/// invalidate references to other members. Whole objects are built with `from_members` or
/// `Value::make_object`, which sort once.
///
/// The object inside a Value made by make_object or copied keeps its members in the Value's
/// box, right after itself: one allocation for the object and its members. Moving such an
/// object out of its Value moves the members into storage of their own.
class Object {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    Object() noexcept = default;
    /// Of a key given twice the first is kept, as in an insertion of each pair in turn.
    Object(std::initializer_list<value_type> members);
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    /// The members in any order, taken over; of equal keys the last in the list is kept.
    [[nodiscard]] static Object from_members(std::vector<value_type> members);

    [[nodiscard]] iterator begin() { return m_data; }
    [[nodiscard]] iterator end() { return m_data + m_size; }
    [[nodiscard]] const_iterator begin() const { return m_data; }
    [[nodiscard]] const_iterator end() const { return m_data + m_size; }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] size_type size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

    /// The first member whose key is not less than `key`.
    [[nodiscard]] iterator lower_bound(std::string_view key);
    [[nodiscard]] const_iterator lower_bound(std::string_view key) const;
    [[nodiscard]] iterator find(std::string_view key);
    [[nodiscard]] const_iterator find(std::string_view key) const;
    [[nodiscard]] size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != end(); }
    /// The member's value; throws std::out_of_range when the key is missing.
    [[nodiscard]] Value& at(std::string_view key);
    [[nodiscard]] const Value& at(std::string_view key) const;

    /// The member's value, inserted as null when missing.
    Value& operator[](std::string_view key);
    /// Inserts or replaces; true when the key was new.
    std::pair<iterator, bool> insert_or_assign(Key key, Value value);
    /// Inserts when the key is missing; true then. An existing member is left alone.
    std::pair<iterator, bool> try_emplace(Key key, Value value = {});
    std::pair<iterator, bool> emplace(Key key, Value value) { return try_emplace(std::move(key), std::move(value)); }
    std::pair<iterator, bool> insert(value_type member) { return try_emplace(std::move(member.first), std::move(member.second)); }
    /// Removes the member of `key`; 1 when there was one.
    size_type erase(std::string_view key);
    iterator erase(const_iterator position);
    void clear() noexcept;

    friend bool operator==(const Object& a, const Object& b);

private:
    friend class Value;
    static constexpr std::uint32_t k_in_box = std::uint32_t{1} << 31;  // in m_capacity

    // An empty object whose storage for `capacity` members follows it in its Value's box.
    explicit Object(std::size_t capacity) noexcept;
    [[nodiscard]] std::size_t capacity() const { return m_capacity & ~k_in_box; }
    [[nodiscard]] bool in_box() const { return (m_capacity & k_in_box) != 0; }
    iterator insert_at(const_iterator position, Key key, Value value);
    // Takes the members of `other` over, moving them when they lie in its box.
    void take(Object& other) noexcept;
    void destroy() noexcept;

    value_type* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

}  // namespace brimvale::json
