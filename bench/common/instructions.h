#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::bench {

/// The instructions one piece of work executes, counted by callgrind: runs `args` (a program
/// that does the work inside `collect_instructions`) under valgrind with collection off outside
/// it. None when valgrind is missing or the run failed.
[[nodiscard]] std::optional<std::uint64_t> count_instructions(const std::vector<std::string>& args);

/// Runs `work` with callgrind's collection on; outside callgrind it only runs it.
void collect_instructions(const std::function<void()>& work);

/// "12.3 instr/B" for `instructions` over `bytes`, or "instructions not counted".
[[nodiscard]] std::string instructions_text(std::optional<std::uint64_t> instructions, std::size_t bytes);

}  // namespace brimvale::bench
