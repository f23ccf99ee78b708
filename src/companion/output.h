#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace brimvale::companion {

/// Where the engine, the state sync and the commands print: the console program connects it
/// to standard output and standard error, tests capture it. Texts carry their own line feeds.
class Output {
public:
    virtual ~Output() = default;
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
};

/// Standard output and standard error, flushed after each text.
class StdOutput final : public Output {
public:
    void out(std::string_view text) override;
    void err(std::string_view text) override;
};

/// Keeps everything printed, for tests; any thread may print.
class MemoryOutput final : public Output {
public:
    void out(std::string_view text) override;
    void err(std::string_view text) override;
    [[nodiscard]] std::string out_text() const;
    [[nodiscard]] std::string err_text() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::string m_out;
    std::string m_err;
};

}  // namespace brimvale::companion
