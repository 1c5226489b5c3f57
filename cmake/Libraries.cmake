# Every static library of the project, lowest first. Libraries name only system dependencies
# (DEPS): executables link all engine libraries whole (QE_ALL_LIBS), so areas may call each
# other freely and the order here only matters for readability.
set(QE_ALL_LIBS "" CACHE INTERNAL "")
macro(qe_area name)
  qe_library(${name} ${ARGN})
  set(QE_ALL_LIBS ${QE_ALL_LIBS} ${name} CACHE INTERNAL "")
endmacro()

# Platform stand-ins (POSIX, SDL2, GL ...), one library per folder; no engine dependencies.
qe_area(qevo_platform_win32 DIRS platform/win32)

# Engine base: errors, text, threads, hashes, values, memory, containers, streams, documents, config.
qe_area(qevo_base DIRS engine/source/base/core EXCLUDE "/renderer_core/" DEPS z)

# Graphics device and window, debug drawing.
qe_area(qevo_renderer_core DIRS engine/source/base/core/renderer_core)

# Locale: language, country, string tables.
qe_area(qevo_locale DIRS engine/source/architecture/low_level/locale)

# Engine application and tasks: messages, modules, jobs, time, application, script glue.
qe_area(qevo_app DIRS engine/source/engine/systems DEPS lua5.1 INCLUDES /usr/include/lua5.1)

# Storage (manager, devices, file stream, transform chain, archives) and assets (bundles, factories).
qe_area(qevo_storage DIRS engine/source/architecture/low_level/storage DEPS z crypto)
# The LZMA SDK as Debian ships it (lzma-dev): its C encoder and decoder, compiled in.
set(QE_LZMA_SDK_DIR /usr/include/lzma)
target_sources(qevo_storage PRIVATE ${QE_LZMA_SDK_DIR}/LzFind.c ${QE_LZMA_SDK_DIR}/LzmaDec.c ${QE_LZMA_SDK_DIR}/LzmaEnc.c)
set_source_files_properties(${QE_LZMA_SDK_DIR}/LzFind.c ${QE_LZMA_SDK_DIR}/LzmaDec.c ${QE_LZMA_SDK_DIR}/LzmaEnc.c
  PROPERTIES COMPILE_OPTIONS "-w" COMPILE_DEFINITIONS "_7ZIP_ST")
target_include_directories(qevo_storage PRIVATE ${QE_LZMA_SDK_DIR})
# The archive key pair of this build tree, made once when the tree is first built: a TEST key,
# never committed. The engine gets the public blob as its default key; the private key stays in
# build/<tree>/keys/ for the content tools (archive_builder finds it beside its own folder).
add_executable(qe_archive_keygen tools/archive_keygen/keygen.cpp)
target_link_libraries(qe_archive_keygen PRIVATE crypto)
set(QE_ARCHIVE_KEY_DIR ${PROJECT_BINARY_DIR}/keys)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/generated/QeArchiveBuiltInKey.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND qe_archive_keygen ${PROJECT_BINARY_DIR}/generated/QeArchiveBuiltInKey.cpp ${QE_ARCHIVE_KEY_DIR}
  DEPENDS tools/archive_keygen/keygen.cpp
  COMMENT "Generating this build's archive TEST key pair")
target_sources(qevo_storage PRIVATE ${PROJECT_BINARY_DIR}/generated/QeArchiveBuiltInKey.cpp)
qe_area(qevo_assets DIRS engine/source/architecture/low_level/assets)

# Input: action ids and their interned names.
qe_area(qevo_input DIRS engine/source/architecture/low_level/input)

# Online services: sockets, HTTP, the back end.
qe_area(qevo_net_session DIRS engine/source/architecture/high_level/net_session)

# Debug tools: console, debug draw recorder, tool link.
qe_area(qevo_debug DIRS engine/source/architecture/high_level/debug)

# Event graphs, event components, nodes, triggers and the flow machine.
qe_area(qevo_event_system DIRS engine/source/architecture/high_level/event_system INCLUDES /usr/include/lua5.1)
