# cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P embed.cmake
# Writes a C++ source that defines `std::string_view <SYMBOL>()` returning the file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace brimvale::combat {\n"
  "namespace { constexpr char k_bytes[] = {${bytes} 0}; }\n"
  "std::string_view ${SYMBOL}() { return {k_bytes, ${size}}; }\n"
  "}  // namespace brimvale::combat\n")
