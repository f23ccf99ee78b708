# What the Windows build takes from this machine instead of from packages of its own.

# Runs without DLLs beside it: the C++ runtime, winpthread and zlib are linked in.
add_link_options(-static)
# The cross compiler's optimiser reports false overlaps in std::string copies and unset
# std::variant members that the native one, with the same sources, does not.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
list(APPEND BRIMVALE_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
set(ZLIB_USE_STATIC_LIBS ON)

# {fmt} header-only, from the headers of libfmt-dev; /usr/include itself must stay out of the
# cross compiler's search path.
set(brimvale_fmt_include ${CMAKE_BINARY_DIR}/fmt-include)
if(NOT EXISTS ${brimvale_fmt_include}/fmt/format.h)
  file(MAKE_DIRECTORY ${brimvale_fmt_include})
  file(CREATE_LINK /usr/include/fmt ${brimvale_fmt_include}/fmt SYMBOLIC)
endif()
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${brimvale_fmt_include}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

# GoogleTest from Debian's sources, built with the cross compiler.
if(BRIMVALE_TESTS)
  # The stand-in service stays a Linux program: tests that script it reach one that it starts.
  set(BRIMVALE_FAKE_SERVICE_HOST "" CACHE FILEPATH "brimvale-fake-service built for this machine, for the tests")
  if(NOT EXISTS "${BRIMVALE_FAKE_SERVICE_HOST}")
    message(FATAL_ERROR "The Windows tests need BRIMVALE_FAKE_SERVICE_HOST: the path of brimvale-fake-service "
                        "built for this machine (scripts/build-windows builds and names it)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # It names its targets GTest::gtest, GTest::gmock and GTest::gtest_main as find_package does.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Every test program runs under Wine in one prefix made afresh for each run of ctest.
set(BRIMVALE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(BRIMVALE_WINE_TEST_ENV WINEPREFIX=${BRIMVALE_WINE_PREFIX} WINEDEBUG=-all)
