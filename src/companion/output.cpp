/*
 * Program text goes either to the process's standard streams or into two strings in memory, which
 * share one mutex.
 */
#include "companion/output.h"

#include <cstdio>

namespace brimvale::companion {

void StdOutput::out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // When stdout is redirected to a file or pipe the C library buffers it fully, so without this
    // text could show up late.
    std::fflush(stdout);
}

void StdOutput::err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void MemoryOutput::out(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_out += text;
}

void MemoryOutput::err(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_err += text;
}

std::string MemoryOutput::out_text() const {
    std::lock_guard lock(m_mutex);
    // The copy is made while the lock is held, so later prints cannot change it.
    return m_out;
}

std::string MemoryOutput::err_text() const {
    std::lock_guard lock(m_mutex);
    return m_err;
}

void MemoryOutput::clear() {
    std::lock_guard lock(m_mutex);
    m_out.clear();
    m_err.clear();
}

}  // namespace brimvale::companion
