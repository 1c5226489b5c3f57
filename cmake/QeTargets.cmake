# Helpers that keep per-area build files short: a library globs its folders, so adding a
# source file needs no build-file edit.

# qe_library(<name> DIRS <dir>... [EXCLUDE <regex>...] [DEPS <target>...] [INCLUDES <dir>...] [REGISTERS])
# Sources: every *.cpp/*.c under DIRS (recursive). Include root: the repository, so headers are
# included by their path from the area root, e.g. "base/core/QeErrno.h" from engine/source.
# DEPS: the engine libraries below this one that it calls, and system libraries; public, so a
# program names only the highest library it needs. REGISTERS: see qe_link_engine.
function(qe_library name)
  cmake_parse_arguments(A "REGISTERS" "" "DIRS;EXCLUDE;DEPS;INCLUDES" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp ${PROJECT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// ${name} has no sources yet\n")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/engine/source
    ${PROJECT_SOURCE_DIR}/runtime/source
    ${PROJECT_SOURCE_DIR}
    ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(A_REGISTERS)
    set_property(GLOBAL APPEND PROPERTY QE_REGISTERING_LIBS ${name})
  endif()
endfunction()

# qe_link_engine(<target> <lib>...): links a program to engine libraries, the highest it needs
# (highest first; the rest come through their DEPS, and a library linked whole must appear
# only once). Whole-archive linking is kept for static registration in files nothing else
# references, whose use is decided by data: module creators (QeModuleCreatorOf, found by the
# type names of modules.xml) in locale, debug, world, event_system and app, and storage device
# types (QeNamedRegistration, found by the type names of mount descriptors) in storage. Those
# libraries (REGISTERS in Libraries.cmake) are linked whole in every program that links them;
# the others link normally (their type records are reached through their classes, and factories
# are added by explicit calls).
function(qe_link_engine target)
  target_link_libraries(${target} PRIVATE ${ARGN})
  get_property(registering GLOBAL PROPERTY QE_REGISTERING_LIBS)
  foreach(lib ${registering})
    # Only takes effect when the library is in the program's link at all.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()

# qe_test(<name> DIRS <dir>... [EXCLUDE <regex>...] LIBS <lib>... [DEPS <target>...] [LABELS <label>...])
# One GoogleTest program per library; every TEST is its own CTest case. LIBS: the library
# under test (its dependencies come with it), so a test of a low layer cannot reach a higher one.
function(qe_test name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LIBS;LABELS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  qe_link_engine(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # GoogleTest's headers dominate a test file's compile time: parse them once per program.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  target_compile_definitions(${name} PRIVATE QE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The environment tests run in is set by tests/support/QeTestMain.cpp.
  if(A_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# qe_bench(<name> <source> LIBS <lib>... [DEPS <lib>...])
function(qe_bench name source)
  cmake_parse_arguments(A "" "" "LIBS;DEPS" ${ARGN})
  add_executable(${name} ${source})
  qe_link_engine(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
endfunction()

# qe_fuzz(<name> <source> LIBS <lib>...)
# With QE_FUZZ a libFuzzer program; otherwise a replay program run by CTest over the target's
# seed corpus (fuzz/corpus/<name>/) and a batch of generated inputs, so targets never rot.
function(qe_fuzz name source)
  cmake_parse_arguments(A "" "" "LIBS;DEPS" ${ARGN})
  add_executable(${name} ${source})
  qe_link_engine(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(QE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
    add_test(NAME ${name} COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
