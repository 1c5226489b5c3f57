# Tests that the layers hold: for every library, a file that includes one of its own headers and
# then a header of a library above it must fail to compile on the second include alone; and a
# program of the engine base that calls up into the graphics device must fail to link. Each test
# runs the compiler itself (not the build tool, which CTest's parallel tests must not share).

# qe_link_closure(<lib> <out>): the engine and game libraries <lib> links, directly or not.
function(qe_link_closure lib out)
  set(seen)
  set(todo ${lib})
  while(todo)
    list(POP_FRONT todo current)
    get_target_property(links ${current} LINK_LIBRARIES)
    foreach(l ${links})
      if(TARGET ${l} AND l IN_LIST QE_LAYER_LIBS AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# qe_first_header(<lib> <out>): one header of <lib>, spelled as code includes it.
function(qe_first_header lib out)
  set(tree ${PROJECT_BINARY_DIR}/include/${lib})
  file(GLOB_RECURSE headers RELATIVE ${tree} FOLLOW_SYMLINKS ${tree}/*.h)
  list(SORT headers)
  list(GET headers 0 first)
  set(${out} ${first} PARENT_SCOPE)
endfunction()

set(QE_LAYER_LIBS tumblewheel_game ${QE_ALL_LIBS})
list(REMOVE_DUPLICATES QE_LAYER_LIBS)
foreach(lib ${QE_LAYER_LIBS})
  qe_link_closure(${lib} closure)
  set(closure_${lib} ${closure})
  list(LENGTH closure closure_size_${lib})
endforeach()

set(probe_dir ${PROJECT_BINARY_DIR}/layer_probes)

# qe_layer_include_check(<test> <lib> <upper-library>): a file of <lib> that includes one of its
# own headers and then one of <upper-library>'s must fail on the second include alone.
function(qe_layer_include_check test lib upper)
  qe_first_header(${lib} own_header)
  qe_first_header(${upper} upper_header)
  file(WRITE ${probe_dir}/${test}.cpp "#include \"${own_header}\"\n#include \"${upper_header}\"\n")
  add_test(NAME ${test}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      "-I$<JOIN:$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>,;-I>" ${probe_dir}/${test}.cpp
    COMMAND_EXPAND_LISTS)
  string(REGEX REPLACE "([.+])" "\\\\\\1" upper_pattern "${upper_header}")
  set_tests_properties(${test} PROPERTIES LABELS layers
    PASS_REGULAR_EXPRESSION "fatal error: ${upper_pattern}: No such file or directory")
endfunction()

foreach(lib ${QE_LAYER_LIBS})
  # The nearest library above: of those that link this one, the one that links the fewest.
  set(above "")
  set(above_size 100000)
  foreach(other ${QE_LAYER_LIBS})
    if(lib IN_LIST closure_${other} AND closure_size_${other} LESS above_size)
      set(above ${other})
      set(above_size ${closure_size_${other}})
    endif()
  endforeach()
  if(above)
    qe_layer_include_check(layer_include_${lib} ${lib} ${above})
  endif()
endforeach()

# The engine base against the renderer, the first layer a new engineer may reach for.
qe_layer_include_check(layer_include_qevo_base_renderer qevo_base qevo_renderer_core)

if(QE_SANITIZE STREQUAL "address")
  set(probe_link_flags -fsanitize=address,undefined)
elseif(QE_SANITIZE STREQUAL "thread")
  set(probe_link_flags -fsanitize=thread)
endif()
add_test(NAME layer_link_qevo_base
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${probe_link_flags} ${PROJECT_SOURCE_DIR}/tests/layers/QeLayerLinkProbe.cpp
    $<TARGET_FILE:qevo_base> $<TARGET_FILE:qevo_platform_win32> -lz -lpthread -o ${probe_dir}/layer_link_qevo_base)
set_tests_properties(layer_link_qevo_base PROPERTIES LABELS layers
  PASS_REGULAR_EXPRESSION "undefined reference to `qevo::qeGfxVertexSemanticName")
