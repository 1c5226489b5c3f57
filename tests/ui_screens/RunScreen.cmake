# Draws one screen with ui_headless_frame at 1280x720 and compares it with its reference image.
# -DTOOL -DCOMPARE -DPACKAGE -DLAYOUT -DSCRIPT -DFONTS -DACTUAL -DREFERENCE, and -DEXPECT: a line the
# run must print (a game-flow call of the screen's nodes).
execute_process(COMMAND ${TOOL} --package ${PACKAGE} --layout ${LAYOUT} --frames 2 --script ${SCRIPT}
                        --fonts ${FONTS} --png ${ACTUAL} --size 1280x720 --dump-items
                RESULT_VARIABLE drawn OUTPUT_VARIABLE printed)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "ui_headless_frame failed (${drawn})")
endif()
if(DEFINED EXPECT)
  string(FIND "${printed}" "  ${EXPECT}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ui_headless_frame did not print \"${EXPECT}\"")
  endif()
endif()
# Text edges come from the distance field: a few pixels along them may round differently.
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 8 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
