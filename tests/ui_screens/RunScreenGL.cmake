# Draws one screen's elements twice, by OpenGL through the renderer's UI path and by the software
# picture, and compares the two (text is left out of both, so the elements are compared alone).
# -DTOOL -DCOMPARE -DPACKAGE -DLAYOUT -DSCRIPT -DFONTS -DSHADERS -DACTUAL -DREFERENCE, -DFRAMES (2 unless given)
if(NOT DEFINED FRAMES)
  set(FRAMES 2)
endif()
# The stage the screen opens in is the stages package's, beside the screen's package.
get_filename_component(package_folder ${PACKAGE} DIRECTORY)
execute_process(COMMAND ${TOOL} --stages ${package_folder}/stages_package.uidf --package ${PACKAGE} --layout ${LAYOUT} --frames ${FRAMES} --script ${SCRIPT}
                        --fonts ${FONTS} --png ${REFERENCE} --no-text --gl-png ${ACTUAL} --shaders ${SHADERS}
                        --size 1280x720 --dump-items
                RESULT_VARIABLE drawn OUTPUT_QUIET)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "ui_headless_frame failed (${drawn})")
endif()
# Rasterisers may differ by a pixel along an edge that falls on a pixel centre.
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 2 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
