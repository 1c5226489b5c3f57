# A career that persists: the headless career race runs twice over one per-user folder, and
# profile_dump of the saved profile shows the second run continued the first (races, distance and
# badges of both, unlocks kept); with the profile file deleted a third run starts a fresh career.
#   cmake -DGAME=<tumblewheel> -DDUMP=<profile_dump> -DFOLDER=<scratch folder> -P RunCareer.cmake
foreach(required GAME DUMP FOLDER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RunCareer.cmake needs -D${required}=")
  endif()
endforeach()

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/data ${FOLDER}/runtime)

# One race; `out` the profile's dump afterwards.
function(run_career_race label out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${FOLDER}/data XDG_RUNTIME_DIR=${FOLDER}/runtime
            ${GAME} -race oval -laps 2 -karts 12 -headless -seed 1 -workers 2 -event career -profile
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE text TIMEOUT 900)
  file(WRITE ${FOLDER}/${label}.txt "${text}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: the race ended with ${status}:\n${text}")
  endif()
  file(GLOB_RECURSE profiles ${FOLDER}/data/tumblewheel/cloud/*/gamedata/profile/profile)
  list(LENGTH profiles count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${label}: ${count} profile files under ${FOLDER}/data")
  endif()
  execute_process(COMMAND ${DUMP} ${profiles} RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE dump)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: profile_dump ended with ${status}:\n${dump}")
  endif()
  file(WRITE ${FOLDER}/${label}_dump.txt "${dump}")
  message(STATUS "${label}:\n${dump}")
  set(${out} "${dump}" PARENT_SCOPE)
  set(profile_file ${profiles} PARENT_SCOPE)
endfunction()

# The figures of the dump's totals line.
function(career_totals dump prefix)
  if(NOT dump MATCHES "Career totals: races ([0-9.e+]+), distance ([0-9.e+]+) m, badges ([0-9]+), event modes ([0-9]+), banner packs ([0-9]+)")
    message(FATAL_ERROR "no totals line in:\n${dump}")
  endif()
  set(${prefix}_races ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_distance ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_badges ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(${prefix}_modes ${CMAKE_MATCH_4} PARENT_SCOPE)
  set(${prefix}_packs ${CMAKE_MATCH_5} PARENT_SCOPE)
endfunction()

function(expect condition message)
  if(NOT ${condition})
    message(FATAL_ERROR "${message}")
  endif()
endfunction()

run_career_race(first dump)
career_totals("${dump}" first)
run_career_race(second dump)
career_totals("${dump}" second)

if(NOT first_races EQUAL 1 OR NOT second_races EQUAL 2)
  message(FATAL_ERROR "races: ${first_races} after the first run, ${second_races} after the second")
endif()
# The distance in whole metres; the second race adds at least half of the first's.
string(REGEX REPLACE "\\..*" "" d1 ${first_distance})
string(REGEX REPLACE "\\..*" "" d2 ${second_distance})
math(EXPR least "${d1} + ${d1} / 2")
if(d1 LESS 500 OR d2 LESS least)
  message(FATAL_ERROR "distance: ${d1} m after the first race, ${d2} m after the second")
endif()
if(first_badges LESS 1 OR NOT second_badges GREATER first_badges)
  message(FATAL_ERROR "badges: ${first_badges} after the first race, ${second_badges} after the second")
endif()
if(second_modes LESS first_modes OR second_packs LESS first_packs OR first_packs LESS 1)
  message(FATAL_ERROR "unlocks: event modes ${first_modes} -> ${second_modes}, banner packs ${first_packs} -> ${second_packs}")
endif()

file(REMOVE ${profile_file})
run_career_race(fresh dump)
career_totals("${dump}" fresh)
if(NOT fresh_races EQUAL 1)
  message(FATAL_ERROR "a deleted profile gave ${fresh_races} races, not a fresh career")
endif()
string(REGEX REPLACE "\\..*" "" d3 ${fresh_distance})
if(d3 GREATER_EQUAL least)
  message(FATAL_ERROR "a fresh career starts with ${d3} m")
endif()
message(STATUS "career_persists: races 1 -> 2 (fresh 1), distance ${d1} -> ${d2} m, badges ${first_badges} -> ${second_badges}, event modes ${first_modes} -> ${second_modes}, banner packs ${first_packs} -> ${second_packs}")
