# Helpers that keep per-area build files short: a library globs its folders, so adding a
# source file needs no build-file edit.

# qe_include_tree(<library> <out-var> <dir>...): the library's own include directory,
# <build>/include/<library>/, holding a link to each of its folders at the folder's path from its
# area root (engine/source, runtime/source or the repository), so "base/core/QeErrno.h" is found
# there. A library sees this directory and those of the libraries it links, and nothing else: a
# header of a library above it is not found, as a call upward is not linked.
function(qe_include_tree name out)
  set(tree ${PROJECT_BINARY_DIR}/include/${name})
  # Links, not copies: rebuilt at each configure, so a moved folder leaves no stale link behind.
  file(REMOVE_RECURSE ${tree})
  foreach(d ${ARGN})
    string(REGEX REPLACE "^(engine|runtime)/source/" "" rel "${d}")
    get_filename_component(parent ${tree}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${d} ${tree}/${rel} SYMBOLIC)
  endforeach()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# qe_library(<name> DIRS <dir>... [EXCLUDE <regex>...] [DEPS <target>...] [INCLUDES <dir>...] [REGISTERS])
# Sources: every *.cpp/*.c under DIRS (recursive). Headers are included by their path from the
# area root, e.g. "base/core/QeErrno.h" from engine/source, through the library's include tree
# (qe_include_tree). DEPS: the engine libraries below this one that it calls, and system
# libraries; public, so a program names only the highest library it needs, and sees their headers.
# REGISTERS: see qe_link_engine.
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
  add_library(${name} ${QE_LIBRARY_KIND} ${srcs})
  qe_include_tree(${name} tree ${A_DIRS})
  target_include_directories(${name} PUBLIC ${tree} ${A_INCLUDES})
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
  if(TARGET qe_sanitizer_options)
    target_link_libraries(${target} PRIVATE qe_sanitizer_options)
  endif()
  if(QE_SHARED_ENGINE)
    # A shared library keeps all its objects: nothing to link whole.
    return()
  endif()
  get_property(registering GLOBAL PROPERTY QE_REGISTERING_LIBS)
  foreach(lib ${registering})
    # Only takes effect when the library is in the program's link at all.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()

option(QE_TEST_UNITY "Compile each test program's sources in unity batches" ON)
set(QE_TEST_UNITY_BATCH 16 CACHE STRING "Test sources a unity batch holds at most")
option(QE_TEST_PCH "Read GoogleTest's headers in test programs from one precompiled header" ON)
# A failing assertion names its file and line without debug information, and the engine's own
# objects keep their line tables for sanitizer reports; test objects without them are a third
# smaller. Turn on to step through a test in a debugger.
option(QE_TEST_DEBUG_INFO "Compile test sources with the build type's debug information" OFF)

# qe_test(<name> DIRS <dir>... [EXCLUDE <regex>...] LIBS <lib>... [DEPS <target>...] [LABELS <label>...])
# One GoogleTest program per library. LIBS: the library under test (its dependencies come with
# it), so a test of a low layer cannot reach a higher one. CTest runs each suite as one process
# (see cmake/QeTestGroups.cmake).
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
  target_link_libraries(${name} PRIVATE GTest::gtest ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test file's compile is mostly GoogleTest's and the engine's headers: a unity batch reads
  # them once for several files. The libraries compile file by file, so a missing include still
  # fails there.
  if(QE_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QE_TEST_UNITY_BATCH})
    # GCC does not give this warning for a fixture in an anonymous namespace of the file being
    # compiled, only of a file it includes, which is what a batch makes of each test file.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set_property(TARGET ${name} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
    endif()
  endif()
  if(QE_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM qe_test_pch)
  endif()
  if(NOT QE_TEST_DEBUG_INFO)
    target_compile_options(${name} PRIVATE -g0)
  endif()
  target_compile_options(${name} PRIVATE -O0)
  # The environment tests run in is set by tests/support/QeTestMain.cpp; the source and build
  # folders come from its functions, not from definitions, so test objects do not name the checkout.
  qe_test_groups(${name} "${A_LABELS}")
  # `make tsan` builds only the programs it runs (and what they depend on).
  if("threads" IN_LIST A_LABELS)
    if(NOT TARGET qe_threaded_tests)
      add_custom_target(qe_threaded_tests)
    endif()
    add_dependencies(qe_threaded_tests ${name})
  endif()
endfunction()

# A suite's time limit: a safety net for a hang, above the longest wait a test makes (a drawn lap
# on two busy cores); ThreadSanitizer's waits are five times as long.
if(QE_SANITIZE STREQUAL "thread")
  set(QE_TEST_TIMEOUT 7500)
else()
  set(QE_TEST_TIMEOUT 1800)
endif()

# qe_test_groups(<program> <labels>): registers the program's suites with CTest when ctest starts,
# after the program is built, as cmake/QeTestGroups.cmake lists them; QE_CTEST_PER_CASE in
# ctest's environment registers every case on its own instead.
function(qe_test_groups target labels)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(script "${PROJECT_SOURCE_DIR}/cmake/QeTestGroups.cmake")
  string(CONCAT content
    "if(DEFINED ENV{QE_CTEST_PER_CASE})\n"
    "  set(QE_PER_CASE ON)\n"
    "  set(QE_OUT [==[${base}_cases.cmake]==])\n"
    "else()\n"
    "  set(QE_PER_CASE OFF)\n"
    "  set(QE_OUT [==[${base}_suites.cmake]==])\n"
    "endif()\n"
    "set(QE_EXE [==[$<TARGET_FILE:${target}>]==])\n"
    "if(EXISTS \"\${QE_EXE}\")\n"
    "  if(NOT EXISTS \"\${QE_OUT}\" OR NOT \"\${QE_OUT}\" IS_NEWER_THAN \"\${QE_EXE}\" OR\n"
    "     NOT \"\${QE_OUT}\" IS_NEWER_THAN [==[${script}]==] OR\n"
    "     NOT \"\${QE_OUT}\" IS_NEWER_THAN [==[${base}_include.cmake]==])\n"
    "    set(QE_LABELS [==[${labels}]==])\n"
    "    set(QE_TIMEOUT ${QE_TEST_TIMEOUT})\n"
    "    include([==[${script}]==])\n"
    "  endif()\n"
    "  include(\"\${QE_OUT}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# qe_bench(<name> <source> LIBS <lib>... [DEPS <lib>...])
function(qe_bench name source)
  cmake_parse_arguments(A "" "" "LIBS;DEPS" ${ARGN})
  add_executable(${name} ${source})
  qe_link_engine(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  # Benchmarks share test fixtures, named from the repository root ("tests/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# qe_fuzz(<name> <source> LIBS <lib>...)
# With QE_FUZZ a libFuzzer program; otherwise a replay program run by CTest over the target's
# seed corpus (fuzz/corpus/<name>/) and a batch of generated inputs, so targets never rot.
function(qe_fuzz name source)
  cmake_parse_arguments(A "" "" "LIBS;DEPS" ${ARGN})
  add_executable(${name} ${source})
  qe_link_engine(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  # Fuzz targets share test fixtures, named from the repository root ("tests/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(QE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # One replay main, compiled once for every target.
    if(NOT TARGET qe_fuzz_replay_main)
      add_library(qe_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
    endif()
    target_link_libraries(${name} PRIVATE qe_fuzz_replay_main)
    add_test(NAME ${name} COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
