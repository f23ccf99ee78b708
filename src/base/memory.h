#pragma once

#include <cstddef>

namespace brimvale::base {

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge
/// pages when they are first touched: one fault per 2 MiB instead of one per 4 KiB, which
/// matters where first touches are dear (virtual machines). Only a hint; nothing where the
/// system has no such thing.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace brimvale::base
