#include "peers.h"

#include <rapidjson/document.h>

namespace brimvale::bench {

bool parse_with_rapidjson(const std::string& text) {
    constexpr unsigned k_flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    document.Parse<k_flags>(text.data(), text.size());
    return !document.HasParseError() && (document.IsObject() || document.IsArray());
}

}  // namespace brimvale::bench
