#include "peers.h"

#include <rapidjson/document.h>

namespace brimvale::bench {

namespace {

template <unsigned Flags>
bool parse_dom(std::string_view text) {
    rapidjson::Document document;
    document.Parse<Flags>(text.data(), text.size());
    return !document.HasParseError() && (document.IsObject() || document.IsArray());
}

}  // namespace

bool parse_with_rapidjson(std::string_view text) {
    return parse_dom<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(text);
}

bool parse_with_rapidjson_stock(std::string_view text) { return parse_dom<rapidjson::kParseDefaultFlags>(text); }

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
