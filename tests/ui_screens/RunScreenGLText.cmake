# Draws one screen with its text by OpenGL (EGL, llvmpipe) through the renderer's UI path, the
# glyphs as quads of their font pages under the distance-field glyph shader, and compares it with
# its reference image.
# -DTOOL -DCOMPARE -DPACKAGE -DLAYOUT -DSCRIPT -DFONTS -DSHADERS -DACTUAL -DREFERENCE, -DFRAMES (2 unless given)
if(NOT DEFINED FRAMES)
  set(FRAMES 2)
endif()
# The stage the screen opens in is the stages package's, beside the screen's package.
get_filename_component(package_folder ${PACKAGE} DIRECTORY)
execute_process(COMMAND ${TOOL} --stages ${package_folder}/stages_package.uidf --package ${PACKAGE} --layout ${LAYOUT} --frames ${FRAMES} --script ${SCRIPT}
                        --fonts ${FONTS} --gl-png ${ACTUAL} --shaders ${SHADERS} --size 1280x720 --dump-items
                RESULT_VARIABLE drawn OUTPUT_QUIET ERROR_VARIABLE told)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "ui_headless_frame failed (${drawn}): ${told}")
endif()
# Text edges are the field's 0.5 level over about a pixel: a few pixels along them may round differently.
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 8 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
