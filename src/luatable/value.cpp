/*
 * Builds, reads and frees tagged Lua values. The factory functions set kind, size and payload
 * together, the accessors read the union member that the kind names, and release() uses the same
 * kind and size to tell what storage there is to free. A change to how one of them stores a
 * payload must therefore be matched in the others.
 */
#include "luatable/value.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace brimvale::luatable {

void LuaValue::release() noexcept {
    if (m_kind == Kind::String && m_size > k_inline_bytes) delete[] m_payload.text;
    // The entries pointer is null for an empty table. Destroying an entry destroys its key and
    // value, so nested tables are freed by recursion; the storage came from ::operator new, which
    // rules out delete[].
    if (m_kind == Kind::Table && m_payload.entries != nullptr) {
        std::destroy_n(m_payload.entries, m_size);
        ::operator delete(m_payload.entries);
    }
    m_kind = Kind::Nil;
    m_size = 0;
}

LuaValue LuaValue::boolean(bool value) {
    LuaValue v;
    v.m_kind = Kind::Bool;
    v.m_payload.boolean = value;
    return v;
}

LuaValue LuaValue::integer(std::int64_t value) {
    LuaValue v;
    v.m_kind = Kind::Integer;
    v.m_payload.integer = value;
    return v;
}

LuaValue LuaValue::floating(double value) {
    LuaValue v;
    v.m_kind = Kind::Float;
    v.m_payload.floating = value;
    return v;
}

LuaValue LuaValue::string(std::string_view text) {
    assert(text.size() <= std::numeric_limits<std::uint32_t>::max() && "texts are bounded by the file limit");
    LuaValue v;
    v.m_kind = Kind::String;
    v.m_size = static_cast<std::uint32_t>(text.size());
    // A text of 8 bytes stays in the payload, one of 9 goes to the heap. Neither form has a
    // terminator, so the length lives only in m_size.
    if (text.size() <= k_inline_bytes) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(v.m_payload.inline_text, text.data(), text.size());
    } else {
        v.m_payload.text = new char[text.size()];
        std::memcpy(v.m_payload.text, text.data(), text.size());
    }
    return v;
}

LuaValue LuaValue::table(std::span<LuaEntry> entries) {
    assert(entries.size() <= std::numeric_limits<std::uint32_t>::max() && "entries are bounded by the file limit");
    LuaValue v;
    v.m_kind = Kind::Table;
    v.m_size = static_cast<std::uint32_t>(entries.size());
    // Set before allocating: if operator new throws, the destructor of v finds null and destroys
    // no entries, although m_size is already set.
    v.m_payload.entries = nullptr;
    if (!entries.empty()) {
        // Raw storage moved into directly: default-constructing the entries first would
        // cost a pass over millions of them.
        v.m_payload.entries = static_cast<LuaEntry*>(::operator new(entries.size() * sizeof(LuaEntry)));
        std::uninitialized_move(entries.begin(), entries.end(), v.m_payload.entries);
    }
    return v;
}

LuaValue LuaValue::table(std::vector<LuaEntry> entries) { return table(std::span<LuaEntry>(entries)); }

bool LuaValue::as_bool() const {
    assert(m_kind == Kind::Bool);
    return m_payload.boolean;
}

std::int64_t LuaValue::as_integer() const {
    assert(m_kind == Kind::Integer);
    return m_payload.integer;
}

double LuaValue::as_float() const {
    assert(m_kind == Kind::Float);
    return m_payload.floating;
}

// An inline text is viewed inside this object, so the view ends when the value is moved, assigned
// or destroyed.
std::string_view LuaValue::as_string() const {
    assert(m_kind == Kind::String);
    return {m_size <= k_inline_bytes ? m_payload.inline_text : m_payload.text, m_size};
}

std::span<const LuaEntry> LuaValue::entries() const {
    assert(m_kind == Kind::Table);
    return {m_payload.entries, m_size};
}

std::span<LuaEntry> LuaValue::entries() {
    assert(m_kind == Kind::Table);
    return {m_payload.entries, m_size};
}

}  // namespace brimvale::luatable
