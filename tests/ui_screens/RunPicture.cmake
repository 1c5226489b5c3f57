# The picture test: writes the generated portrait where the texture asset "iaid://ixo_package/
# ui/pictures/test/portrait.tga" lies under DATA, draws the picture layout by the software picture
# (compared with REFERENCE) and by OpenGL through the renderer's UI path (compared with the
# software picture).
# -DTOOL -DMAKE_PICTURE -DCOMPARE -DPACKAGE -DLAYOUT -DSCRIPT -DSHADERS -DDATA -DACTUAL -DACTUAL_GL -DREFERENCE
file(MAKE_DIRECTORY ${DATA}/ui/pictures/test)
execute_process(COMMAND ${MAKE_PICTURE} ${DATA}/ui/pictures/test/portrait.tga RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "ui_test_picture failed (${made})")
endif()
execute_process(COMMAND ${TOOL} --package ${PACKAGE} --layout ${LAYOUT} --frames 2 --script ${SCRIPT}
                        --pictures ${DATA} --png ${ACTUAL} --gl-png ${ACTUAL_GL} --shaders ${SHADERS}
                        --size 1280x720 --dump-items
                RESULT_VARIABLE drawn OUTPUT_QUIET)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "ui_headless_frame failed (${drawn})")
endif()
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 2 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
# Both filter the picture bilinearly; rasterisers may differ by a pixel along an edge.
execute_process(COMMAND ${COMPARE} ${ACTUAL_GL} ${ACTUAL} 2 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL_GL} differs from ${ACTUAL}")
endif()
