# The oval's grid intro played twice by sequencer_play: both plays print the same timeline, the
# first shot starts on the first step (not before it), the race flow hears the grid's begin and end
# once a play, and the event board comes down once, on the step the sixth shot starts.
#   cmake -DPLAY=<sequencer_play> -DDOCUMENT=<grid document> -P RunSequencerPlayTwice.cmake
foreach(required PLAY DOCUMENT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RunSequencerPlayTwice.cmake needs -D${required}=")
  endif()
endforeach()

execute_process(COMMAND ${PLAY} ${DOCUMENT} --dt 0.1 --plays 2
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sequencer_play ended with ${status}:\n${text}${errors}")
endif()
string(FIND "${text}" "play 1: " first)
string(FIND "${text}" "play 2: " second)
if(first EQUAL -1 OR second EQUAL -1)
  message(FATAL_ERROR "two plays expected:\n${text}")
endif()
# Each play without its own heading line.
math(EXPR firstLength "${second} - ${first}")
string(SUBSTRING "${text}" ${first} ${firstLength} one)
string(SUBSTRING "${text}" ${second} -1 two)
string(REGEX REPLACE "^play [12]: [^\n]*\n" "" one "${one}")
string(REGEX REPLACE "^play [12]: [^\n]*\n" "" two "${two}")
if(NOT one STREQUAL two)
  message(FATAL_ERROR "the two plays differ:\n--- play 1\n${one}--- play 2\n${two}")
endif()

# `line` (a regular expression) occurs exactly `want` times in the play.
function(expect_count play line want)
  string(REGEX MATCHALL "${line}" found "${play}")
  list(LENGTH found count)
  if(NOT count EQUAL want)
    message(FATAL_ERROR "\"${line}\" ${count} times, ${want} expected:\n${play}")
  endif()
endfunction()
expect_count("${one}" "message RACE_FLOW_GRID_BEGIN\n" 1)
expect_count("${one}" "message RACE_FLOW_GRID_END\n" 1)
expect_count("${one}" "signal \"hide_event_board\"\n" 1)
expect_count("${one}" " hide_event_board\n" 1)

# The first shot: at time 0, started on the first step of 0.1 s.
if(NOT one MATCHES "\n *0\\.100 marker 0\\.0 MarkerCamera \\(time 0\\.00\\) starts\n")
  message(FATAL_ERROR "the first shot does not start on the first step:\n${one}")
endif()
if(one MATCHES "\n *0\\.000 marker")
  message(FATAL_ERROR "a marker started before the first step:\n${one}")
endif()
# The board comes down on the step the sixth shot (marker 0.5) starts.
if(NOT one MATCHES "\n *([0-9.]+) hide_event_board\n")
  message(FATAL_ERROR "no hide_event_board:\n${one}")
endif()
set(boardAt ${CMAKE_MATCH_1})
if(NOT one MATCHES "\n *([0-9.]+) marker 0\\.5 MarkerCamera \\(time [0-9.]+\\) starts\n")
  message(FATAL_ERROR "no sixth shot:\n${one}")
endif()
if(NOT boardAt STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the event board comes down at ${boardAt}, the sixth shot starts at ${CMAKE_MATCH_1}:\n${one}")
endif()
message(STATUS "two plays alike:\n${one}")
