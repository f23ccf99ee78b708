/*
 * Builds a small in-memory snapshot and loads fixture files as raw bytes, as inputs for the tests
 * that include it.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "snapshot/records.h"
#include "test_paths.h"

namespace brimvale::snapshot::testing {

/// The smallest snapshot that passes validation.
inline Snapshot minimal_snapshot() {
    Snapshot s;
    s.schema_version = 1;
    s.captured_at = 1700000000;
    s.flavor = "retail";
    s.character.name = "Brimhild";
    s.character.realm = "Silvermoon";
    s.character.level = 10;
    return s;
}

// A fixture that cannot be opened comes back as an empty string, with no error raised here.
inline std::string read_fixture(std::string_view name) {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/" + std::string(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace brimvale::snapshot::testing
