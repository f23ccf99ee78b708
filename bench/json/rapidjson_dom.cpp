/*
 * Parses a text with RapidJSON under two stricter flags and reports success, and names the library
 * version with the SIMD paths chosen at compile time.
 */
#include "peers.h"

#include <rapidjson/document.h>

namespace brimvale::bench {

bool parse_with_rapidjson(std::string_view text) {
    constexpr unsigned k_flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    document.Parse<k_flags>(text.data(), text.size());
    // Bare scalars such as 42 parse without error but are turned away here.
    return !document.HasParseError() && (document.IsObject() || document.IsArray());
}

const char* rapidjson_build() {
    return "RapidJSON " RAPIDJSON_VERSION_STRING
#if defined(RAPIDJSON_SSE42)
           ", SSE4.2 paths"
#elif defined(RAPIDJSON_SSE2)
           ", SSE2 paths"
#else
           ", no SIMD paths (as packaged)"
#endif
        ;
}

}  // namespace brimvale::bench
