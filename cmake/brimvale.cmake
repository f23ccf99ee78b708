# Helpers shared by every folder of the tree.

set(BRIMVALE_WARNINGS -Wall -Wextra -Wpedantic)
if(BRIMVALE_WERROR)
  list(APPEND BRIMVALE_WARNINGS -Werror)
endif()

# brimvale_module(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Creates the static library brimvale_<name>, with src/ as its include root.
function(brimvale_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(brimvale_${name} STATIC ${ARG_SOURCES})
  target_include_directories(brimvale_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(brimvale_${name} PRIVATE ${BRIMVALE_WARNINGS})
  target_link_libraries(brimvale_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The optimisation of the tests' own code (every target under tests/), when it should differ from
# the build type's: the code under test keeps the build type's. scripts/build-windows gives -Og,
# which compiles the test programs in about half the time of -O2; scripts/test compiles all of
# its code with -Og through the build type's flags.
set(BRIMVALE_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag for the tests' own code, e.g. -Og (empty: the build type's)")

# brimvale_targets_below(<dir> <var>): sets <var> to the targets of <dir> and of the folders
# below it.
function(brimvale_targets_below dir var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    brimvale_targets_below(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# brimvale_test_optimize(<dir>): BRIMVALE_TEST_OPTIMIZE on every target of <dir> and below.
function(brimvale_test_optimize dir)
  if(NOT BRIMVALE_TEST_OPTIMIZE)
    return()
  endif()
  brimvale_targets_below(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${BRIMVALE_TEST_OPTIMIZE})
    endif()
  endforeach()
endfunction()

# brimvale_test_paths(<target> [<NAME> <path>]...)
# Writes the folders and programs that <target> finds at run time into its test_paths.h:
# BRIMVALE_FIXTURES (the fixtures/ folder beside the CMakeLists.txt), BRIMVALE_SOURCE_DIR and
# the pairs given. In a header rather than on the command line, so that the compiler cache
# shares every object that does not include it between checkouts in other folders.
function(brimvale_test_paths target)
  set(content "#pragma once\n")
  set(pairs BRIMVALE_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures BRIMVALE_SOURCE_DIR ${CMAKE_SOURCE_DIR} ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND content "#define ${name} \"${value}\"\n")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/paths/${target})
  file(GENERATE OUTPUT ${dir}/test_paths.h CONTENT "${content}")
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# brimvale_test(<name> SOURCES <files...> DEPS <targets...> [PATHS <NAME> <path>...])
# One GoogleTest binary per module; tests run with the tests/<name> folder as working directory.
# PATHS go to its test_paths.h beside the fixtures and source folders (brimvale_test_paths).
function(brimvale_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PATHS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${BRIMVALE_WARNINGS})
  brimvale_test_paths(test_${name} ${ARG_PATHS})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock brimvale_test_main)
  brimvale_add_tests(test_${name} TIMEOUT 300)
endfunction()

# brimvale_add_tests(<target> TIMEOUT <seconds>)
# Registers a GoogleTest binary with CTest, run in the current source folder. On Linux every
# test is its own CTest entry; under Wine, where each start costs, the binary is one entry.
function(brimvale_add_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(WIN32)
    # Judged by its result file, not by its exit code alone (scripts/wine-gtest). Programs that
    # script the stand-in service run beside its Linux program (cmake/windows.cmake).
    set(run ${CMAKE_SOURCE_DIR}/scripts/wine-gtest $<TARGET_FILE:${target}>)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(brimvale_fake_service IN_LIST libraries)
      add_test(NAME ${target} COMMAND ${BRIMVALE_FAKE_SERVICE_HOST} --control -- ${run}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    else()
      add_test(NAME ${target} COMMAND ${run} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set_tests_properties(${target} PROPERTIES
      TIMEOUT 900
      SKIP_RETURN_CODE 77
      ENVIRONMENT "${BRIMVALE_WINE_TEST_ENV}"
      FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# brimvale_bench(<name> SOURCES <files...> DEPS <targets...>)
function(brimvale_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${BRIMVALE_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS})
endfunction()

# brimvale_instance_port_properties(<var>)
# Sets <var> to the CTest properties that a test starting the desktop program needs beside its
# own: none where tests/desktop-program/private-network gives each test a loopback network of
# its own, else a lock on the machine's single-instance port, so that such tests run one at a
# time instead of handing their windows to each other.
function(brimvale_instance_port_properties var)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop-program/private-network --check
    RESULT_VARIABLE private OUTPUT_QUIET ERROR_QUIET)
  if(private EQUAL 0)
    set(${var} "" PARENT_SCOPE)
  else()
    set(${var} RESOURCE_LOCK brimvale_instance_port PARENT_SCOPE)
  endif()
endfunction()
