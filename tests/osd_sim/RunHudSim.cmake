# Runs hud_sim for MODE and compares what it prints with the golden.
# -DSIM -DMODE -DACTUAL -DGOLDEN
get_filename_component(folder ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${SIM} --mode ${MODE} OUTPUT_FILE ${ACTUAL} RESULT_VARIABLE ran ERROR_VARIABLE told)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "hud_sim failed (${ran}): ${told}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL} ${GOLDEN} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${GOLDEN}")
endif()
