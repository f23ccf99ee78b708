#include "peers.h"

#include <rapidjson/document.h>

namespace brimvale::bench {

// In a file of its own, apart from the strict parse: two instantiations of the parser in one
// file cost the strict one 7 % more instructions (54.6 M against 50.8 M on a 1.9 MB file).
bool parse_with_rapidjson_stock(std::string_view text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    return !document.HasParseError() && (document.IsObject() || document.IsArray());
}

}  // namespace brimvale::bench
