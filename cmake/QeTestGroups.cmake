# Registers a GoogleTest program's cases with CTest when ctest starts (CMake script mode, read
# through the include file qe_test_groups writes). Every test runs under the sanitizers, and a
# process costs a start-up of its own, so by default a suite is one CTest test: one process runs
# its cases, and a failing case is named in its output ("[  FAILED  ] Suite.Case"). With
# QE_CTEST_PER_CASE set in ctest's environment, every case is a test of its own (Suite.Case).
#
# In: QE_EXE (the program), QE_OUT (the tests file to write), QE_LABELS, QE_TIMEOUT (seconds a
# suite may take), QE_PER_CASE (ON or OFF).

execute_process(COMMAND "${QE_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  string(REPLACE "\n" " " listing_errors "${listing_errors}")
  file(WRITE "${QE_OUT}" "add_test([==[${QE_EXE}_LISTING_FAILED]==] \"${QE_EXE}\" --gtest_list_tests)\n")
  message(WARNING "${QE_EXE} --gtest_list_tests failed (${status}): ${listing_errors}")
  return()
endif()

# The listing: "Suite." at the start of a line, "  Case" under it, either followed by a comment
# ("  # GetParam() = ..." or "  # TypeParam = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
set(suite_cases 0)
macro(qe_flush_suite)
  if(NOT QE_PER_CASE AND suite AND suite_cases GREATER 0)
    string(APPEND content
      "add_test([==[${suite}]==] \"${QE_EXE}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES LABELS \"${QE_LABELS}\" TIMEOUT ${QE_TIMEOUT})\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^ ")
    qe_flush_suite()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    set(suite_cases 0)
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      set(suite "")
    endif()
  elseif(suite)
    string(STRIP "${line}" test_case)
    if(test_case MATCHES "^DISABLED_")
      continue()
    endif()
    math(EXPR suite_cases "${suite_cases} + 1")
    if(QE_PER_CASE)
      string(APPEND content
        "add_test([==[${suite}.${test_case}]==] \"${QE_EXE}\" [==[--gtest_filter=${suite}.${test_case}]==])\n"
        "set_tests_properties([==[${suite}.${test_case}]==] PROPERTIES LABELS \"${QE_LABELS}\")\n")
    endif()
  endif()
endforeach()
qe_flush_suite()
file(WRITE "${QE_OUT}" "${content}")
