#pragma once

#include <cstdint>
#include <string>

namespace brimvale::bench {

/// A unit as combat log lines name it.
struct LogUnit {
    std::string guid;
    std::string name;
    std::string flags;
};

/// Appends the time in front of a line as the game writes it (local time, four fraction
/// digits, two spaces after), `ms` counted from midnight before 12/16/2026.
void append_log_time(std::string& out, std::int64_t ms);

/// Appends the source and destination fields of an event: guid, quoted name, flags, raid flags.
void append_unit_pair(std::string& out, const LogUnit& source, const LogUnit& dest);

}  // namespace brimvale::bench
