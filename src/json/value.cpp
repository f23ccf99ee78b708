/*
 * Builds, copies, compares and frees JSON values held in one 64-bit word, and keeps the members of
 * objects in sorted arrays. What does not fit in the word goes to a box, from a BoxArena block
 * when an arena is given and has room, else from the heap; a bit in the word records which, and
 * the release path depends on it. Objects built whole have their members put in key order first,
 * by a sort or by a remembered order, and are then placed after the Object in a single box. Arena
 * blocks count their live boxes and go when the arena has left them and the count reaches zero, so
 * values may outlive the arena and end in other threads.
 */
#include "json/value.h"

#include "base/memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

namespace brimvale::json {

namespace {

// A text's box: how many values share it, its length, then its bytes. A text of 2^32 - 1
// bytes or more has the marker for a length and its real length in the next eight bytes.
struct TextHeader {
    std::atomic<std::uint32_t> shares;
    std::uint32_t size;
};
static_assert(sizeof(TextHeader) == 8);
constexpr std::uint32_t k_long_text = 0xFFFF'FFFF;

// Lets std::lower_bound compare members with a plain string_view, so that a lookup need not build
// a Key.
bool key_less(const Object::value_type& member, std::string_view key) { return member.first < key; }

// The positions of `members` in key order (stable), keeping of equal keys only the last:
// members are placed once, in this order, instead of being moved about by a sort.
class MemberOrder {
public:
    // Sorts small slots that refer to the members by index. For keys b, a, b the slots sort to
    // indexes 1, 0, 2; the run of equal b keys then loses index 0, which leaves the order 1, 2.
    explicit MemberOrder(std::span<const Object::value_type> members) : m_members(members) {
        if (members.size() > k_inline) m_heap.resize(members.size());
        Slot* slots = m_heap.empty() ? m_inline : m_heap.data();
        for (std::size_t i = 0; i < members.size(); ++i) slots[i] = Slot{members[i].first.prefix(), static_cast<std::uint32_t>(i)};
        const std::span<Slot> all(slots, members.size());
        if (all.size() > 32) {
            std::sort(all.begin(), all.end(), [this](const Slot& a, const Slot& b) { return before(a, b); });
        } else {
            // Insertion, for the usual small objects: keys in order cost one comparison each.
            for (std::size_t i = 1; i < all.size(); ++i) {
                const Slot slot = all[i];
                std::size_t place = i;
                for (; place > 0 && before(slot, all[place - 1]); --place) all[place] = all[place - 1];
                all[place] = slot;
            }
        }
        // Of a run of equal keys, the last given is kept.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Equal keys stand next to each other in the order they were given, because before()
            // breaks ties by index. Skipping a slot whose successor has the same key therefore
            // leaves the last one.
            if (i + 1 < all.size() && same(all[i], all[i + 1])) continue;
            all[kept++] = all[i];
        }
        m_order = all.first(kept);
    }

    // The size and the indexes come from the slots alone, so they stay right while the caller
    // moves the members out. The size is below the number of members when keys were repeated.
    [[nodiscard]] std::size_t size() const { return m_order.size(); }
    [[nodiscard]] std::size_t operator[](std::size_t i) const { return m_order[i].index; }

private:
    struct Slot {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    static constexpr std::size_t k_inline = 32;

    [[nodiscard]] bool before(const Slot& a, const Slot& b) const {
        // The prefixes decide without touching the members when they differ. This relies on a
        // smaller prefix meaning a smaller key; only equal prefixes need the full comparison.
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const auto order = m_members[a.index].first <=> m_members[b.index].first;
        // Falling back on the index makes the order total, so std::sort, which is not stable by
        // itself, still keeps equal keys in the order given.
        return order != 0 ? order < 0 : a.index < b.index;
    }
    [[nodiscard]] bool same(const Slot& a, const Slot& b) const {
        return a.prefix == b.prefix && m_members[a.index].first == m_members[b.index].first;
    }

    std::span<const Object::value_type> m_members;
    Slot m_inline[k_inline];
    std::vector<Slot> m_heap;
    // Points into m_inline or m_heap of this same object, so a memberwise copy would refer to the
    // slots of the object it was copied from.
    std::span<Slot> m_order;
};

// Objects of one shape fall in one slot: by their size and their first and last keys.
std::size_t shape_slot(std::span<const Object::value_type> members) {
    // Needs at least one member. The first and last are those given, not those that sort first and
    // last, so the same keys in another order may use another slot. A collision is harmless: the
    // remembered order is checked before use and replaced when it does not fit.
    const std::uint64_t mixed = (members.front().first.prefix() * 0x9E37'79B9'7F4A'7C15) ^
                                members.back().first.prefix() ^ members.size();
    return static_cast<std::size_t>((mixed * 0xFF51'AFD7'ED55'8CCD) >> 58);
}

// Whether `order` puts the keys of `members` in strictly ascending order: sorted, none repeated.
bool strictly_ascending(std::span<const Object::value_type> members, std::span<const std::uint8_t> order) {
    // Needs at least one member, and an order made for an object of the same size, so that it
    // lists each index once. With the order 1, 0, 2 the keys b, a, c read as a, b, c and pass; the
    // keys a, b, c read as b, a and fail at once.
    const Key* previous = &members[order[0]].first;
    std::uint64_t previous_prefix = previous->prefix();
    for (std::size_t i = 1; i < members.size(); ++i) {
        const Key& key = members[order[i]].first;
        const std::uint64_t prefix = key.prefix();
        // Equal keys fail too, which sends objects with a repeated key to MemberOrder, where the
        // duplicates are dropped.
        if (prefix < previous_prefix || (prefix == previous_prefix && !(*previous < key))) return false;
        previous = &key;
        previous_prefix = prefix;
    }
    return true;
}

}  // namespace

static_assert(ObjectShapes::k_slots == 64, "shape_slot gives six bits");
static_assert(sizeof(Value) == 8, "a value is one word");

Value::Value(std::string s) { set_text(s); }

Value::Value(std::string_view s) { set_text(s); }

// The text is measured up to its first zero byte, so `s` must be a non-null, zero-terminated
// string.
Value::Value(const char* s) { set_text(s); }

Value::Value(Array a) { set_box(Tag::Array, new Array(std::move(a))); }

Value::Value(Object o) {
    bool in_arena = false;
    // The box has no room for members: take() steals the storage of `o`, or moves the members to
    // new storage when they lie in another value's box.
    Object* object = new_object_box(0, nullptr, in_arena);
    object->take(o);
    set_box(Tag::Object, object);
}

Value Value::make_text(std::string_view text, BoxArena& arena) {
    Value value;
    value.set_text(text, &arena);
    return value;
}

Value Value::make_array(Array items, BoxArena& arena) {
    bool in_arena = false;
    // Only the vector itself goes in the arena's box; its elements stay in the vector's own
    // allocation.
    void* box = new_box(sizeof(Array), &arena, in_arena);
    Value value;
    value.set_box(Tag::Array, new (box) Array(std::move(items)), in_arena);
    return value;
}

void* Value::new_box(std::size_t bytes, BoxArena* arena, bool& in_arena) {
    // The arena may decline a large box by returning nullptr, which leads to the heap. The caller
    // must hand `in_arena` on to set_box, or the box would later be freed the wrong way.
    void* box = arena != nullptr ? arena->allocate(bytes) : nullptr;
    in_arena = box != nullptr;
    return in_arena ? box : ::operator new(bytes);
}

void Value::free_box(void* box) const noexcept {
    // Reads the mark from the word, so it must run before m_bits is overwritten.
    if ((m_bits & k_in_block) != 0) {
        BoxArena::release(box);
    } else {
        ::operator delete(box);
    }
}

Object* Value::new_object_box(std::size_t capacity, BoxArena* arena, bool& in_arena) {
    // The top bit of m_capacity marks storage inside a box, so a capacity must fit in the other 31
    // bits.
    assert(capacity < Object::k_in_box && "objects hold fewer than 2^31 members");
    // With a 16-byte Object and 24-byte members, three members need 16 + 3 * 24 = 88 bytes.
    void* box = new_box(sizeof(Object) + capacity * sizeof(Object::value_type), arena, in_arena);
    return new (box) Object(capacity);
}

// Works with a MemberOrder or a remembered array of indexes. The first `size` entries must be
// distinct, since each member named is moved out of the caller's span; members that the order
// leaves out stay there for the caller to destroy.
template <typename Order>
Value Value::place_object(std::span<std::pair<Key, Value>> members, const Order& order, std::size_t size,
                          BoxArena* arena) {
    bool in_arena = false;
    Object* object = new_object_box(size, arena, in_arena);
    for (std::size_t i = 0; i < size; ++i) new (object->m_data + i) Object::value_type(std::move(members[order[i]]));
    object->m_size = static_cast<std::uint32_t>(size);
    Value value;
    value.set_box(Tag::Object, object, in_arena);
    return value;
}

Value Value::make_object(std::span<std::pair<Key, Value>> members, BoxArena* arena) {
    const MemberOrder order(members);
    return place_object(members, order, order.size(), arena);
}

Value Value::make_object(std::span<std::pair<Key, Value>> members) { return make_object(members, nullptr); }

Value Value::make_object(std::span<std::pair<Key, Value>> members, ObjectShapes& shapes, BoxArena& arena) {
    const std::size_t size = members.size();
    // The lower bound also keeps empty spans from shape_slot, which reads the first and last
    // member. The upper bound keeps sizes and indexes within the eight-bit fields and the order
    // array of a shape.
    if (size < 2 || size > ObjectShapes::k_max_members) return make_object(members, &arena);
    auto& shape = shapes.m_shapes[shape_slot(members)];
    // An unused slot has size 0 and cannot match, as sizes here start at 2.
    if (shape.size == size && strictly_ascending(members, shape.order)) {
        return place_object(members, shape.order, size, &arena);
    }
    const MemberOrder order(members);
    // An order that drops a repeated key is not remembered: no other object can use it.
    if (order.size() != size) return place_object(members, order, order.size(), &arena);
    shape.size = static_cast<std::uint8_t>(size);
    for (std::size_t i = 0; i < size; ++i) shape.order[i] = static_cast<std::uint8_t>(order[i]);
    return place_object(members, shape.order, size, &arena);
}

Value::Value(const Value& other) {
    // Null, booleans, 48-bit integers and floats are complete in the word, so copying the bits is
    // enough.
    if (!other.is_boxed()) {
        m_bits = other.m_bits;
        return;
    }
    switch (other.tag()) {
    case Tag::WideInt: set_box(Tag::WideInt, new std::int64_t(*other.box<std::int64_t>())); break;
    case Tag::UInt: set_box(Tag::UInt, new std::uint64_t(*other.box<std::uint64_t>())); break;
    case Tag::String: {
        // Texts never change, so copies share them (up to a count that cannot overflow).
        auto* header = other.box<TextHeader>();
        if (header->shares.load(std::memory_order_relaxed) == std::numeric_limits<std::uint32_t>::max()) {
            set_text(other.as_string());
        } else {
            // Relaxed order is enough: `other` holds a share throughout, so the count cannot reach
            // zero here. Ordering matters only when a share is given up.
            header->shares.fetch_add(1, std::memory_order_relaxed);
            // The copied word includes the mark for an arena box, so whichever holder is last
            // frees it correctly. A shared text thus also keeps its arena block alive.
            m_bits = other.m_bits;
        }
        break;
    }
    // Arrays and objects are copied deeply, each nested value through this constructor, because
    // they can be changed in place.
    case Tag::Array: set_box(Tag::Array, new Array(*other.box<Array>())); break;
    case Tag::Object: {
        const Object& members = *other.box<Object>();
        bool in_arena = false;
        // The copy's box comes from the heap even when the original lies in an arena, with room
        // for exactly the present members.
        Object* object = new_object_box(members.size(), nullptr, in_arena);
        std::uninitialized_copy(members.begin(), members.end(), object->m_data);
        object->m_size = members.m_size;
        set_box(Tag::Object, object);
        break;
    }
    default: assert(false && "only these kinds are boxed");
    }
}

Value& Value::operator=(const Value& other) {
    // The copy is finished before the old content is released, so a value may be assigned from one
    // of its own members, and a copy that throws leaves this value unchanged.
    if (this != &other) *this = Value(other);
    return *this;
}

// Does not release an earlier box, so the value must not own one. The text \"abc\" takes 8 + 3 =
// 11 bytes, which an arena rounds up to 16.
void Value::set_text(std::string_view text, BoxArena* arena) {
    // A length equal to the marker must take the long form as well, or as_string would read the
    // marker as meaning a separate length.
    const bool long_text = text.size() >= k_long_text;
    const std::size_t header = sizeof(TextHeader) + (long_text ? sizeof(std::uint64_t) : 0);
    bool in_arena = false;
    auto* box = static_cast<char*>(new_box(header + text.size(), arena, in_arena));
    new (box) TextHeader{{1}, long_text ? k_long_text : static_cast<std::uint32_t>(text.size())};
    if (long_text) {
        const std::uint64_t size = text.size();
        std::memcpy(box + sizeof(TextHeader), &size, sizeof size);
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(box + header, text.data(), text.size());
    set_box(Tag::String, box, in_arena);
}

void Value::set_box(Tag tag, const void* box) {
    // Overwrites the word without freeing what it held. The address must be even, since its lowest
    // bit is used as the arena mark and box() masks it off.
    const auto address = reinterpret_cast<std::uintptr_t>(box);
    assert((address & ~k_payload) == 0 && "boxes lie in the lower 48 bits of the address space");
    m_bits = tagged(tag, static_cast<std::uint64_t>(address));
}

// Called only for boxed values, through release(). The word still holds the old pointer
// afterwards, so the caller must overwrite it or be ending the value's life.
void Value::release_box() noexcept {
    switch (tag()) {
    // Wide integers are made with plain new by set_int, set_uint and the copy constructor, never
    // in an arena, so they need no look at the mark.
    case Tag::WideInt: delete box<std::int64_t>(); break;
    case Tag::UInt: delete box<std::uint64_t>(); break;
    case Tag::String: {
        // The only holder frees without a locked operation; no other thread can be making
        // a copy of this very value meanwhile.
        auto* header = box<TextHeader>();
        // If two holders let go at once, both may load 2; their subtractions then return 2 and 1,
        // and only the one that sees 1 frees. Acquire and release order puts the other holders'
        // last reads before the freeing.
        if (header->shares.load(std::memory_order_acquire) == 1 || header->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            header->~TextHeader();
            free_box(header);
        }
        break;
    }
    case Tag::Array: {
        Array* array = box<Array>();
        // Destroys the elements first, which releases their boxes in turn, so nested documents are
        // freed by recursion as deep as they are nested.
        array->~Array();
        free_box(array);
        break;
    }
    case Tag::Object: {
        Object* object = box<Object>();
        // Destroys the members but leaves storage inside the box alone; free_box then returns the
        // object and that storage together.
        object->~Object();
        free_box(object);
        break;
    }
    default: break;
    }
}

namespace {

// A block's count: the boxes in it not yet gone, plus k_filling while an arena gives from it
// (which then counts its boxes itself, without a locked operation per box); and where the
// block came from.
struct BlockHeader {
    std::atomic<std::uint64_t> live;
    bool pooled;
};
// A 64 KiB block holds at most some 8,000 boxes of eight bytes, so releases cannot bring the count
// to zero while this amount is in it.
constexpr std::uint64_t k_filling = std::uint64_t{1} << 62;
// Blocks are aligned to their own size so that release() can find the header from the address of
// any box.
constexpr std::align_val_t k_block_alignment{std::size_t{1} << 16};

void free_block(BlockHeader* header) noexcept {
    // Must be read before the header is destroyed, as it decides how the memory goes back.
    const bool pooled = header->pooled;
    header->~BlockHeader();
    if (pooled) {
        base::free_pooled_block(header);
    } else {
        ::operator delete(static_cast<void*>(header), k_block_alignment);
    }
}

}  // namespace

void* BoxArena::allocate_in_new_block(std::size_t rounded) {
    static_assert(k_block_bytes == static_cast<std::size_t>(k_block_alignment));
    static_assert(k_block_bytes == base::k_pooled_block_bytes);
    // Reached only when the current block lacks room. Returning before retire() keeps that block
    // in use for smaller boxes while the large one goes to the heap.
    if (rounded > k_max_box) return nullptr;
    // Leaves the pointers null, so if the allocation below throws, the arena is simply empty.
    retire();
    // m_blocks counts only in a pooled arena and stops at the limit of 4: the first four blocks
    // are allocated here, the later ones come from the pool.
    const bool from_pool = m_pooled && m_blocks == k_blocks_before_pool;
    if (from_pool) {
        m_block = static_cast<char*>(base::allocate_pooled_block());
    } else {
        m_block = static_cast<char*>(::operator new(k_block_bytes, k_block_alignment));
        if (m_pooled) {
            base::make_present(m_block, k_block_bytes);
            ++m_blocks;
        }
    }
    new (m_block) BlockHeader{{k_filling}, from_pool};
    // The header's size is a multiple of eight, so boxes start 8-aligned and the low bit of their
    // addresses is free for the mark.
    m_next = m_block + sizeof(BlockHeader);
    m_end = m_block + k_block_bytes;
    // Cannot come back here: a new block has room for the at most 4096 bytes asked for.
    return allocate(rounded);
}

// After three boxes were given and released, the count is k_filling - 3, equal to k_filling -
// m_given. Any other count means a box is still in use and nothing changes. The acquire load makes
// sure that other threads have finished with the boxes before their memory is given out again.
void BoxArena::reuse_if_unused() noexcept {
    if (m_block == nullptr) return;
    auto* header = reinterpret_cast<BlockHeader*>(m_block);
    // Every box given is gone: none can be released any more, so the count is this arena's.
    if (header->live.load(std::memory_order_acquire) != k_filling - m_given) return;
    header->live.store(k_filling, std::memory_order_relaxed);
    m_next = m_block + sizeof(BlockHeader);
    m_given = 0;
}

void BoxArena::retire() noexcept {
    if (m_block == nullptr) return;
    auto* header = reinterpret_cast<BlockHeader*>(m_block);
    // Swaps the large hold for the real number of boxes. With five given and two released the
    // count is k_filling - 2; taking off k_filling - 5 leaves 3. With all five released it equals
    // the hold, and the block is freed here.
    const std::uint64_t hold = k_filling - m_given;
    if (header->live.fetch_sub(hold, std::memory_order_acq_rel) == hold) free_block(header);
    m_block = m_next = m_end = nullptr;
    m_given = 0;
}

void BoxArena::release(const void* box) noexcept {
    // Clearing the low 16 bits gives the start of the 64 KiB block, where the header lies. No
    // arena is needed, so this works after the arena has gone or from another thread.
    const auto address = reinterpret_cast<std::uintptr_t>(box) & ~(std::uintptr_t{k_block_bytes} - 1);
    auto* header = reinterpret_cast<BlockHeader*>(address);
    if (header->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free_block(header);
}

Value::Kind Value::kind() const noexcept {
    if (!is_tagged()) return Kind::Float;
    switch (tag()) {
    case Tag::Null: return Kind::Null;
    case Tag::Bool: return Kind::Bool;
    case Tag::SmallInt:
    case Tag::WideInt: return Kind::Int;
    case Tag::UInt: return Kind::UInt;
    case Tag::String: return Kind::String;
    case Tag::Array: return Kind::Array;
    case Tag::Object: return Kind::Object;
    }
    return Kind::Null;
}

// The tag must be SmallInt or WideInt. A stored -1 has 48 payload bits set; shifting left by 16
// drops the tag, and the signed shift back fills with ones, giving -1 again.
std::int64_t Value::int_value() const {
    if (tag() == Tag::WideInt) return *box<std::int64_t>();
    // Sign-extend the 48-bit payload.
    return static_cast<std::int64_t>(m_bits << 16) >> 16;
}

bool Value::as_bool() const {
    assert(is_bool() && "as_bool on another kind");
    return (m_bits & 1) != 0;
}

double Value::as_float() const {
    assert(is_float() && "as_float on another kind");
    return std::bit_cast<double>(m_bits);
}

std::string_view Value::as_string() const {
    assert(is_string() && "as_string on another kind");
    const auto* header = box<TextHeader>();
    // The bytes follow the header directly, or follow the eight-byte length of a long text. Moving
    // the value passes on the same box, so a view stays good while the new holder keeps it.
    const char* bytes = reinterpret_cast<const char*>(header + 1);
    if (header->size != k_long_text) return {bytes, header->size};
    std::uint64_t size = 0;
    std::memcpy(&size, bytes, sizeof size);
    return {bytes + sizeof size, static_cast<std::size_t>(size)};
}

const Array& Value::as_array() const {
    assert(is_array() && "as_array on another kind");
    return *box<Array>();
}

// Copies do not share array boxes, so changes through this reference affect this value alone.
Array& Value::as_array() {
    assert(is_array() && "as_array on another kind");
    return *box<Array>();
}

const Object& Value::as_object() const {
    assert(is_object() && "as_object on another kind");
    return *box<Object>();
}

Object& Value::as_object() {
    assert(is_object() && "as_object on another kind");
    return *box<Object>();
}

std::optional<std::int64_t> Value::as_int64() const {
    // A UInt is always above INT64_MAX, so only Int fits.
    if (is(Tag::SmallInt) || is(Tag::WideInt)) return int_value();
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_uint64() const {
    if (is(Tag::UInt)) return *box<std::uint64_t>();
    // A negative integer gives no value instead of wrapping round.
    if (const auto n = as_int64(); n && *n >= 0) return static_cast<std::uint64_t>(*n);
    return std::nullopt;
}

std::optional<double> Value::as_number() const {
    switch (kind()) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Kind::Int: return static_cast<double>(int_value());
    case Kind::UInt: return static_cast<double>(*box<std::uint64_t>());
    case Kind::Float: return as_float();
    default: return std::nullopt;
    }
}

// The pointer leads into the member array, so inserting or erasing members can make it invalid.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const Object& object = as_object();
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

Value& Value::operator[](std::string_view key) {
    if (is_null()) *this = Object{};
    assert(is_object() && "operator[] on a value that is neither null nor an object");
    return as_object()[key];
}

// Takes its argument by value, so appending a copy of one of the array's own elements is sound
// even when the array reallocates.
void Value::push_back(Value v) {
    if (is_null()) *this = Array{};
    assert(is_array() && "push_back on a value that is neither null nor an array");
    as_array().push_back(std::move(v));
}

bool operator==(const Value& a, const Value& b) {
    const Value::Kind kind = a.kind();
    // Int and UInt need no comparison across kinds, as a number that fits int64 is not stored as
    // UInt.
    if (kind != b.kind()) return false;
    switch (kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.int_value() == b.int_value();
    case Value::Kind::UInt: return *a.box<std::uint64_t>() == *b.box<std::uint64_t>();
    // NaN differs from itself here, so a value containing one is not equal to its own copy; 0.0
    // and -0.0 are equal.
    case Value::Kind::Float: return a.as_float() == b.as_float();
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Array: return a.as_array() == b.as_array();
    case Value::Kind::Object: return a.as_object() == b.as_object();
    }
    return false;
}

// Allocates nothing: the object must be constructed at the start of a box with room for `capacity`
// members after it, as new_object_box does.
Object::Object(std::size_t capacity) noexcept
    : m_data(reinterpret_cast<value_type*>(this + 1)), m_capacity(static_cast<std::uint32_t>(capacity) | k_in_box) {}

Object::Object(std::initializer_list<value_type> members) {
    for (const value_type& member : members) try_emplace(member.first, member.second);
}

Object::Object(const Object& other) {
    // An empty object has no storage, whatever capacity the original had.
    if (other.empty()) return;
    m_data = static_cast<value_type*>(::operator new(other.size() * sizeof(value_type)));
    std::uninitialized_copy(other.begin(), other.end(), m_data);
    m_size = other.m_size;
    m_capacity = other.m_size;
}

Object::Object(Object&& other) noexcept { take(other); }

Object& Object::operator=(const Object& other) {
    if (this != &other) *this = Object(other);
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        // take() overwrites the fields without freeing, so the old members must go first.
        destroy();
        take(other);
    }
    return *this;
}

Object::~Object() { destroy(); }

void Object::destroy() noexcept {
    clear();
    // Storage inside a box is freed with the box. The test must come before m_capacity is cleared,
    // since the bit that tells is kept there.
    if (!in_box()) ::operator delete(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

// A move that cannot steal needs new storage; failing to get it ends the program, as any
// allocation failure does in this program.
void Object::take(Object& other) noexcept {
    // Expects this object to own no members or separate storage. Storage on the heap changes hands
    // by pointer, so its members stay where they are; members in a box must be moved one by one,
    // as the box belongs to the other Value.
    if (!other.in_box()) {
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return;
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    if (other.empty()) return;
    m_data = static_cast<value_type*>(::operator new(other.size() * sizeof(value_type)));
    std::uninitialized_move(other.begin(), other.end(), m_data);
    m_size = other.m_size;
    m_capacity = other.m_size;
    // The moved-from members still need destroying. The other object keeps its room in the box and
    // can be filled again.
    other.clear();
}

void Object::clear() noexcept {
    // Storage and capacity are kept for later insertions.
    std::destroy(begin(), end());
    m_size = 0;
}

Object Object::from_members(std::vector<value_type> members) {
    const MemberOrder order(members);
    Object object;
    if (order.size() == 0) return object;
    object.m_data = static_cast<value_type*>(::operator new(order.size() * sizeof(value_type)));
    // Members with a dropped key stay in the vector and are destroyed with it.
    for (std::size_t i = 0; i < order.size(); ++i) new (object.m_data + i) value_type(std::move(members[order[i]]));
    object.m_size = static_cast<std::uint32_t>(order.size());
    object.m_capacity = object.m_size;
    return object;
}

// The position must be the lower bound of a key not yet present, or the array would lose its order
// or gain a duplicate.
Object::iterator Object::insert_at(const_iterator position, Key key, Value value) {
    const auto index = static_cast<std::size_t>(position - begin());
    if (m_size == capacity()) {
        assert(m_size + 1 < k_in_box && "objects hold fewer than 2^31 members");
        // Capacity goes from 0 to 4, then doubles up to the largest that leaves the top bit free.
        // An object with three members filling its box grows to 6 and moves to the heap.
        const std::size_t grown = std::max<std::size_t>(4, std::min<std::size_t>(2 * m_size, k_in_box - 1));
        auto* data = static_cast<value_type*>(::operator new(grown * sizeof(value_type)));
        std::uninitialized_move(begin(), begin() + index, data);
        new (data + index) value_type(std::move(key), std::move(value));
        std::uninitialized_move(begin() + index, end(), data + index + 1);
        // Saved because destroy() clears the size while it disposes of the moved-from members and
        // the old storage.
        const std::uint32_t size = m_size;
        destroy();
        m_data = data;
        m_size = size + 1;
        m_capacity = static_cast<std::uint32_t>(grown);
        return m_data + index;
    }
    if (index == m_size) {
        new (end()) value_type(std::move(key), std::move(value));
    } else {
        // The slot past the end is raw memory, so the last member is constructed there and only
        // the rest are assigned. Inserting b in a, c, d constructs d in slot 3, moves c to slot 2
        // and assigns b to slot 1.
        new (end()) value_type(std::move(*(end() - 1)));
        std::move_backward(begin() + index, end() - 1, end());
        m_data[index] = value_type(std::move(key), std::move(value));
    }
    ++m_size;
    return m_data + index;
}

// The position must name a member, not the end. Erasing b from a, b, c, d moves c and d down one
// slot and destroys the emptied last one; the iterator returned names c.
Object::iterator Object::erase(const_iterator position) {
    const auto index = static_cast<std::size_t>(position - begin());
    std::move(begin() + index + 1, end(), begin() + index);
    std::destroy_at(end() - 1);
    --m_size;
    return m_data + index;
}

// Both sides are sorted with unique keys, so comparing them in step ignores the order in which
// members were added.
bool operator==(const Object& a, const Object& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

Object::iterator Object::lower_bound(std::string_view key) { return std::lower_bound(begin(), end(), key, key_less); }

Object::const_iterator Object::lower_bound(std::string_view key) const {
    return std::lower_bound(begin(), end(), key, key_less);
}

Object::iterator Object::find(std::string_view key) {
    const auto it = lower_bound(key);
    // The lower bound may be the next larger key or the end, so the key itself must still be
    // checked.
    return it != end() && it->first == key ? it : end();
}

Object::const_iterator Object::find(std::string_view key) const {
    const auto it = lower_bound(key);
    return it != end() && it->first == key ? it : end();
}

Value& Object::at(std::string_view key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("json::Object::at: no such key");
    return it->second;
}

const Value& Object::at(std::string_view key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("json::Object::at: no such key");
    return it->second;
}

Value& Object::operator[](std::string_view key) {
    auto it = lower_bound(key);
    // A Key is built only when the member is missing. Inserting may move the whole array, so
    // references to other members can become invalid.
    if (it == end() || it->first != key) it = insert_at(it, Key(key), Value{});
    return it->second;
}

std::pair<Object::iterator, bool> Object::insert_or_assign(Key key, Value value) {
    auto it = lower_bound(key);
    if (it != end() && it->first == key) {
        // Replaces the value in place, keeping the existing key and moving no other member.
        it->second = std::move(value);
        return {it, false};
    }
    return {insert_at(it, std::move(key), std::move(value)), true};
}

std::pair<Object::iterator, bool> Object::try_emplace(Key key, Value value) {
    auto it = lower_bound(key);
    // The key and value passed in are discarded when the key is already present.
    if (it != end() && it->first == key) return {it, false};
    return {insert_at(it, std::move(key), std::move(value)), true};
}

Object::size_type Object::erase(std::string_view key) {
    const auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
}

}  // namespace brimvale::json
