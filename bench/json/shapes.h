#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brimvale::bench {

/// A generated JSON text in one of the shapes the programs read and send.
struct JsonShape {
    std::string name;
    std::string text;
};

/// The generated shapes, each about `scale` times its full size (0.9 to 4.6 MB at 1):
/// - report bodies: pulls with per-player summaries and event timelines, compact, many
///   full-precision floats and names in several scripts;
/// - release manifests: pretty-printed, thousands of file entries with paths, hex digests and
///   addresses, and release notes with escapes;
/// - API responses: one page of many small flat objects of short keys, integers, booleans and
///   nulls;
/// - string arrays: long arrays of combat-log lines as strings, with escaped quotes.
[[nodiscard]] std::vector<JsonShape> make_json_shapes(double scale);

}  // namespace brimvale::bench
