# Settings shared by every target of the project.

function(tal_warnings target)
  # A switch over an enum that misses a value of it does not compile, in every build: that is how
  # a value added to an enum (a kind of setting, of line, of refusal) names each place to add it.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Werror=switch)
  if(TAL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A native GoogleTest program, on the simulated platform: its sources and what it links besides
# GoogleTest, given as SOURCES and LINK; tests/ is on its include path, and each of its tests is
# known to CTest by its name, after PREFIX when one is given.
function(tal_add_native_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PREFIX" "SOURCES;LINK")
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  tal_warnings(${target})
  if(ARG_PREFIX)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_PREFIX "${ARG_PREFIX}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
endfunction()

option(TAL_WERROR "Treat warnings as errors" OFF)

# tal_catalogue: the catalogue of the library's lines over the library's own tables (tal_core),
# for talopts, the dialog, the tests and the fuzz targets.
function(tal_add_catalogue)
  add_library(tal_catalogue STATIC ${TAL_DIR}/line_catalogue.cpp)
  target_link_libraries(tal_catalogue PUBLIC tal_core)
  tal_warnings(tal_catalogue)
endfunction()

# tal64_version.h, which start_options.h includes: the version as the project sets it, for
# callers to compare against the version resource of the tal64.dll they load. It lies in the
# build's include/ folder, on the include path of every target.
function(tal_version_header)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/resources/tal64_version.h.in ${CMAKE_BINARY_DIR}/include/tal64_version.h @ONLY)
  include_directories(${CMAKE_BINARY_DIR}/include)
endfunction()
