# Draws one screen with ui_headless_frame at 1280x720 and compares it with its reference image.
# -DTOOL -DCOMPARE -DPACKAGE -DLAYOUT -DSCRIPT -DFONTS -DACTUAL -DREFERENCE, -DFRAMES (2 unless given)
# and -DEXPECT: the whole lines the run must print, '|' between them (the game-flow calls of the
# screen's nodes, the indexes of the game's lists).
if(NOT DEFINED FRAMES)
  set(FRAMES 2)
endif()
# The stage the screen opens in is the stages package's, beside the screen's package.
get_filename_component(package_folder ${PACKAGE} DIRECTORY)
execute_process(COMMAND ${TOOL} --stages ${package_folder}/stages_package.uidf --package ${PACKAGE} --layout ${LAYOUT} --frames ${FRAMES} --script ${SCRIPT}
                        --fonts ${FONTS} --png ${ACTUAL} --size 1280x720 --dump-items
                RESULT_VARIABLE drawn OUTPUT_VARIABLE printed)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "ui_headless_frame failed (${drawn})")
endif()
if(DEFINED EXPECT)
  string(REPLACE "|" ";" expected "${EXPECT}")
  foreach(line IN LISTS expected)
    string(FIND "\n${printed}" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "ui_headless_frame did not print \"${line}\"")
    endif()
  endforeach()
endif()
# Text edges come from the distance field: a few pixels along them may round differently.
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 8 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
