# Unity builds: with BRIMVALE_UNITY on, every library and program of this tree compiles its C++
# sources BRIMVALE_UNITY_BATCH at a time, each batch as one translation unit that includes them.
# The headers that nearly every file includes (the standard library, {fmt}, GoogleTest) are then
# parsed and their templates instantiated and sanitized once a batch instead of once a file:
# from an empty compiler cache, and with -Og for the tests' code, scripts/test and
# scripts/build-windows compile in about half the CPU time, scripts/fuzz in three quarters.
# Batches of 16 saved only 3 % more than 8, and rebuild twice as much after an edit. The
# release build (scripts/build) stays a build of one file at a time, so that a source that leans
# on an include of the file before it in its batch still fails there.
#
# CMake's own UNITY_BUILD names each source by its absolute path inside the batch, so that a
# checkout in another folder (CI clones afresh) would miss the compiler cache on every batch.
# These batches name their sources relative to the batch file, which lies at the same place in
# every checkout's build folder.
#
# A source that cannot share a translation unit (a name that another source of its target also
# gives to something of its own, in an anonymous namespace or static) keeps the property
# SKIP_UNITY_BUILD_INCLUSION and compiles on its own, as with CMake's unity builds, or is named
# in BRIMVALE_UNITY_ALONE below.

option(BRIMVALE_UNITY "Compile each target's sources a batch at a time (unity build)" OFF)
set(BRIMVALE_UNITY_BATCH 8 CACHE STRING "How many sources a unity batch includes")

# The sources, relative to the top folder, that give a name of their own to something that
# another source of their target names too; none at present: a clash is mended by a rename.
set(BRIMVALE_UNITY_ALONE
)

# The tree's own sources; not what a build writes, nor the sources of Debian's packages that the
# Windows build compiles, wherever its build folder lies.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" brimvale_unity_top "${CMAKE_SOURCE_DIR}")
set(brimvale_unity_own "^${brimvale_unity_top}/(src|tests|tools|bench|fuzz)/")

# brimvale_unity_target(<target>): puts the target's own C++ sources into batches.
function(brimvale_unity_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  if(imported OR NOT "${dir}/" MATCHES "${brimvale_unity_own}")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  # A test source that includes its test_paths.h (brimvale_test_paths) compiles differently in
  # each checkout, so it misses the compiler cache in another; it is batched apart from the
  # sources that hit, so as not to take them along.
  set(portable "")
  set(local "")
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    if(NOT path MATCHES "${brimvale_unity_own}" OR path MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()
    endif()
    # Relative paths would be taken relative to the folder that calls, not the target's.
    get_source_file_property(skip ${path} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${path} DIRECTORY ${dir} GENERATED)
    get_source_file_property(options ${path} DIRECTORY ${dir} COMPILE_OPTIONS)
    get_source_file_property(definitions ${path} DIRECTORY ${dir} COMPILE_DEFINITIONS)
    file(RELATIVE_PATH from_top ${CMAKE_SOURCE_DIR} ${path})
    if(skip OR generated OR options OR definitions OR from_top IN_LIST BRIMVALE_UNITY_ALONE)
      continue()
    endif()
    file(STRINGS ${path} paths_include REGEX "^#include \"test_paths\.h\"")
    if(paths_include)
      list(APPEND local ${path})
    else()
      list(APPEND portable ${path})
    endif()
  endforeach()

  set(unity_dir ${binary_dir}/unity/${target})
  set(index 0)
  brimvale_unity_batches(portable)
  brimvale_unity_batches(local)
endfunction()

# brimvale_unity_batches(<list variable>): the batches of brimvale_unity_target's sources in the
# list, numbered on from `index`.
macro(brimvale_unity_batches list_var)
  set(batch_sources ${${list_var}})
  while(batch_sources)
    list(LENGTH batch_sources left)
    if(left GREATER BRIMVALE_UNITY_BATCH)
      set(take ${BRIMVALE_UNITY_BATCH})
    else()
      set(take ${left})
    endif()
    list(SUBLIST batch_sources 0 ${take} batch)
    if(take EQUAL left)
      set(batch_sources "")
    else()
      list(SUBLIST batch_sources ${take} -1 batch_sources)
    endif()
    set(content "// Compiles these sources of ${target} as one translation unit (cmake/unity.cmake).\n")
    foreach(path ${batch})
      file(RELATIVE_PATH relative ${unity_dir} ${path})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(unity_file ${unity_dir}/batch_${index}.cpp)
    # Rewritten only when its text changes, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content}")
    set_source_files_properties(${batch} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unity_file})
    # Warns of a class with a member of a type from an anonymous namespace when the class is
    # not in the main file (GCC only): in a batch, no source is the main file.
    set_source_files_properties(${unity_file} DIRECTORY ${dir} PROPERTIES COMPILE_OPTIONS
      $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    math(EXPR index "${index} + 1")
  endwhile()
endmacro()

# brimvale_unity_directory(<dir>): every target of <dir> and of the folders below it.
function(brimvale_unity_directory dir)
  brimvale_targets_below(${dir} targets)
  foreach(target ${targets})
    brimvale_unity_target(${target})
  endforeach()
endfunction()
