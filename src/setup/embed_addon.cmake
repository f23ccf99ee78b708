# Writes the C++ table of the addon's files: every file in ADDON_DIR (hidden ones left out),
# known names in the addon's fixed order, any other name after them in byte order.
# Usage: cmake -DADDON_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_addon.cmake
cmake_minimum_required(VERSION 3.25)

set(order
  ActionBars.lua AppMarker.lua Arrow.lua Auction.lua AutoLog.lua ChatLog.lua Collect.lua
  CollectLists.lua Compat.lua Core.lua Group.lua LICENSE Leveling.lua Nav.lua Brimvale.toc
  Brimvale_Forever.toc Brimvale_Mainline.toc Brimvale_Vanilla.toc Route.lua Setup.lua
  Snapshot.lua Spellbook.lua Taxi.lua Zones.lua)

file(GLOB present LIST_DIRECTORIES false RELATIVE "${ADDON_DIR}" "${ADDON_DIR}/*")
list(FILTER present EXCLUDE REGEX "^\\.")
list(SORT present)

set(names "")
foreach(name IN LISTS order)
  if(name IN_LIST present)
    list(APPEND names "${name}")
  endif()
endforeach()
foreach(name IN LISTS present)
  if(NOT name IN_LIST order)
    list(APPEND names "${name}")
  endif()
endforeach()

string(REPEAT "[0-9a-f]" 64 line_of_hex)

set(out "// Generated from src/setup/addon by embed_addon.cmake; do not edit.\n")
string(APPEND out "#include \"setup/addon_files.h\"\n\n")
string(APPEND out "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n")
string(APPEND out "namespace brimvale::setup {\nnamespace {\n\n")
set(rows "")
set(index 0)
foreach(name IN LISTS names)
  file(READ "${ADDON_DIR}/${name}" hex HEX)
  # 32 bytes to a line: mark every 64 hex digits, escape each byte, then break at the marks.
  string(REGEX REPLACE "(${line_of_hex})" "\\1|" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPLACE "|" "\"\n    \"" escaped "${escaped}")
  string(APPEND out "constexpr char k_file_${index}[] =\n    \"${escaped}\";\n")
  string(APPEND rows "    {\"${name}\", {k_file_${index}, sizeof k_file_${index} - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  string(APPEND out "}  // namespace\n\nconstinit const std::span<const AddonFile> ADDON_FILES{};\n\n")
else()
  string(APPEND out "\nconstexpr AddonFile k_files[] = {\n${rows}};\n\n}  // namespace\n\n")
  string(APPEND out "constinit const std::span<const AddonFile> ADDON_FILES{k_files};\n\n")
endif()
string(APPEND out "}  // namespace brimvale::setup\n")

file(WRITE "${OUTPUT}" "${out}")
