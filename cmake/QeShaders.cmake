# Shaders are written in HLSL and compiled at build time by qe_shaderc (tools/qe_shaderc) into
# shader containers: GLSL 4.50 for the OpenGL device plus the reflection the engine reads. A
# compile error stops the build with the compiler's messages, each naming file and line.
# The stage comes from the name: <name>.vs.hlsl (vertex) or <name>.ps.hlsl (pixel).

# qe_compile_shader(<source.hlsl> <output container> [<included file>...])
function(qe_compile_shader source output)
  get_filename_component(dir ${output} DIRECTORY)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND qe_shaderc ${source} ${output}
    DEPENDS qe_shaderc ${source} ${ARGN}
    COMMENT "Compiling shader ${name}" VERBATIM)
endfunction()

# qe_embed_shader(<target> <source.hlsl> <symbol>): an engine shader beside its sources, compiled
# and embedded in <target> as `const uint8_t <symbol>[]` and `const uint32_t <symbol>Size` in
# namespace qevo. The container stays in <build>/generated/shaders/ for qe_shaderc --dump.
function(qe_embed_shader target source symbol)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.hlsl$" "" name ${name})
  set(container ${PROJECT_BINARY_DIR}/generated/shaders/${name}.qsh)
  set(embedded ${PROJECT_BINARY_DIR}/generated/shaders/${name}.cpp)
  qe_compile_shader(${PROJECT_SOURCE_DIR}/${source} ${container})
  add_custom_command(OUTPUT ${embedded}
    COMMAND qe_shaderc --embed ${symbol} ${container} ${embedded}
    DEPENDS qe_shaderc ${container}
    COMMENT "Embedding shader ${name}" VERBATIM)
  target_sources(${target} PRIVATE ${embedded})
endfunction()
