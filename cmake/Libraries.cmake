# Every static library of the engine, lowest first. A library names (DEPS) the libraries below it
# that it calls, and only those, so a call upward fails to link: no program that links a lower library
# gets the higher one from it. A service a lower layer needs from above goes through an
# interface the lower layer owns (e.g. tasks/modules/QeApplicationServices.h).
# REGISTERS marks a library with static registrations that must be linked whole (see
# qe_link_engine in cmake/QeTargets.cmake).
# QE_ALL_LIBS lists them highest first, the order a program that links them all gives them in:
# each before the libraries it uses, so none is repeated in the link (a library linked whole must
# appear once).
set(QE_ALL_LIBS "" CACHE INTERNAL "")
set_property(GLOBAL PROPERTY QE_REGISTERING_LIBS "")
macro(qe_area name)
  qe_library(${name} ${ARGN})
  set(QE_ALL_LIBS ${name} ${QE_ALL_LIBS} CACHE INTERNAL "")
endmacro()

# 1. Platform stand-ins (POSIX, SDL2, GL ...); no engine dependencies.
qe_area(qevo_platform_win32 DIRS platform/win32)

# 1. The online platform's local stand-in (client, user data, stats, cloud files).
qe_area(qevo_platform_steam DIRS platform/steam)

# 1. The animation-network runtime the morpheme glue drives.
qe_area(qevo_platform_anim_network DIRS platform/anim_network)

# 1. The video player the video module drives: Ogg Theora pictures and Vorbis sound tracks, the
#    sound through OpenAL Soft.
qe_area(qevo_platform_video DIRS platform/video DEPS theoradec vorbis ogg openal)

# 1. Input port: the XInput-shaped calls the device libraries make, answered by an input backend
# (SDL2 on a desktop, only in this library's .cpp files).
qe_area(qevo_platform_input DIRS platform/input DEPS qevo_platform_win32 SDL2 INCLUDES /usr/include/SDL2)

# 2. Window port: the Win32 windowing calls of the engine window, answered by SDL2's video (only in
#    this library's .cpp files) or a test double; hands SDL's events to the input port too.
qe_area(qevo_platform_window DIRS platform/window DEPS qevo_platform_input SDL2 INCLUDES /usr/include/SDL2)

# 2. Engine base: errors, text, threads, hashes, values, memory, containers, streams, documents, config.
qe_area(qevo_base DIRS engine/source/base/core DEPS qevo_platform_win32 z)

# 3. Tasks: messages, modules (with the application's services interface), jobs, time and the
#    debug console's command registry.
qe_area(qevo_tasks DIRS engine/source/tasks
  DEPS qevo_base qevo_platform_win32)

# 3. Online services: sockets, HTTP, the back end, the local users over the platform stand-in.
qe_area(qevo_net_session DIRS engine/source/architecture/high_level/net_session DEPS qevo_base qevo_platform_steam)

# 3. Sound: the sound system, its game objects and facade, and the OpenAL Soft output device.
qe_area(qevo_sound DIRS engine/source/architecture/high_level/sound DEPS qevo_base qevo_platform_win32 openal dl)

# 3. The UI system's bound data: option lists, selections and the registry of named selections.
qe_area(qevo_ui DIRS engine/source/architecture/high_level/ui DEPS qevo_base)

# 3. Graphics device and window, debug drawing.
qe_area(qevo_renderer_core DIRS engine/source/renderer/device DEPS qevo_base qevo_platform_window qevo_platform_input qevo_platform_win32)
# The device's own shaders, compiled from HLSL beside their sources and embedded.
qe_embed_shader(qevo_renderer_core engine/source/renderer/device/shaders/QeGfxCopy.vs.hlsl qeGfxCopyVertexShader)
qe_embed_shader(qevo_renderer_core engine/source/renderer/device/shaders/QeGfxCopy.ps.hlsl qeGfxCopyPixelShader)
# Debug drawing's shaders and its glyph map, built by debug_font from data/fonts/debug_font.txt.
foreach(s PlainDim.ps Plain.ps TexturedDim.ps Textured.ps Textured.vs)
  string(REPLACE ".ps" "PixelShader" sym qeDebugDraw${s})
  string(REPLACE ".vs" "VertexShader" sym ${sym})
  qe_embed_shader(qevo_renderer_core engine/source/renderer/device/shaders/QeDebugDraw${s}.hlsl ${sym})
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/generated/QeDebugFontGlyphMap.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND debug_font --glyph-map ${PROJECT_SOURCE_DIR}/data/fonts/debug_font.txt
    ${PROJECT_BINARY_DIR}/generated/QeDebugFontGlyphMap.cpp qeDebugFontGlyphMap
  DEPENDS debug_font ${PROJECT_SOURCE_DIR}/data/fonts/debug_font.txt
  COMMENT "Building the debug font's glyph map" VERBATIM)
target_sources(qevo_renderer_core PRIVATE ${PROJECT_BINARY_DIR}/generated/QeDebugFontGlyphMap.cpp)
# The blitter's shaders and its font, from the same source as debug drawing's glyph map.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/generated/QeBlitFont.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND debug_font --blit-font ${PROJECT_SOURCE_DIR}/data/fonts/debug_font.txt
    ${PROJECT_BINARY_DIR}/generated/QeBlitFont.cpp qeBlitFontTga qeBlitFontMetrics
  DEPENDS debug_font ${PROJECT_SOURCE_DIR}/data/fonts/debug_font.txt
  COMMENT "Building the blitter's font" VERBATIM)
target_sources(qevo_renderer_core PRIVATE ${PROJECT_BINARY_DIR}/generated/QeBlitFont.cpp)
foreach(s Plain.ps Textured.ps Textured.vs)
  string(REPLACE ".ps" "PixelShader" sym qeBlit${s})
  string(REPLACE ".vs" "VertexShader" sym ${sym})
  qe_embed_shader(qevo_renderer_core engine/source/renderer/device/shaders/QeBlit${s}.hlsl ${sym})
endforeach()

# 3. The base of every game system (flags, owner, pools), below every game library with a system.
qe_area(game_subsystem DIRS runtime/source/gameplay/base DEPS qevo_base)

# 3. The segmented knot spline the track space is read from (the front end's folder).
qe_area(game_ui_splines DIRS runtime/source/ui/splines DEPS qevo_base)

# 4. Storage (manager, devices, file stream, transform chain, archives): jobs run its transfers.
qe_area(qevo_storage DIRS engine/source/architecture/low_level/storage DEPS qevo_tasks qevo_base qevo_platform_win32 z crypto REGISTERS)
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

# 4. Physics: the rigid-body world, its pools, step, jobs and materials; jobs run on the
#    "physics" worker set; the debug drawing records into the debug-draw contexts.
qe_area(qevo_physics DIRS engine/source/physics/world DEPS qevo_renderer_core qevo_tasks qevo_base)

# 4. The graphics device's OpenGL 4.5 backend (EGL and GL only in its .cpp): above the device,
#    whose backend interface it implements; headless through EGL's surfaceless platform.
qe_area(qevo_platform_gl DIRS engine/source/renderer/gl DEPS qevo_renderer_core qevo_base qevo_platform_window EGL OpenGL)

# 4. The core renderer module: the blitter and the debug text screen as a module ("CoreRenderer").
qe_area(qevo_core_renderer DIRS engine/source/renderer/core_renderer
  DEPS qevo_renderer_core qevo_tasks qevo_base REGISTERS)

# 4. The AI spline the track space samples (the AI's folder).
qe_area(game_ai_splines DIRS runtime/source/ai/splines DEPS game_ui_splines qevo_base)

# 5. Locale: language, country, string tables, the locale module.
qe_area(qevo_locale DIRS engine/source/architecture/low_level/locale DEPS qevo_storage qevo_tasks qevo_base REGISTERS)

# 5. Assets: bundles, factories, the asset system; bundle loads talk through message queues.
qe_area(qevo_assets DIRS engine/source/architecture/low_level/assets DEPS qevo_storage qevo_tasks qevo_base)

# 5. Debug tools: console, OSD and debug-draw modules, tool link, live edit, the properties module.
qe_area(qevo_debug DIRS engine/source/engine/systems/debug
  DEPS qevo_core_renderer qevo_renderer_core qevo_tasks qevo_base qevo_platform_win32 protobuf-c crypto REGISTERS)
# The tool link's message schemas, compiled by protoc-c into the build tree; their headers are
# included as "dnet_<package>.pb-c.h".
set(QE_DNET_PROTO_DIR ${PROJECT_SOURCE_DIR}/engine/source/engine/systems/debug/dnet/proto)
set(QE_DNET_PROTO_OUT ${PROJECT_BINARY_DIR}/generated/dnet_proto)
foreach(p general console tty variant live_edit particles exposure memory_tracker)
  add_custom_command(OUTPUT ${QE_DNET_PROTO_OUT}/dnet_${p}.pb-c.c ${QE_DNET_PROTO_OUT}/dnet_${p}.pb-c.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QE_DNET_PROTO_OUT}
    COMMAND protoc-c --proto_path=${QE_DNET_PROTO_DIR} --c_out=${QE_DNET_PROTO_OUT} ${QE_DNET_PROTO_DIR}/dnet_${p}.proto
    DEPENDS ${QE_DNET_PROTO_DIR}/dnet_${p}.proto
    COMMENT "Compiling the tool-link schema dnet_${p}.proto" VERBATIM)
  target_sources(qevo_debug PRIVATE ${QE_DNET_PROTO_OUT}/dnet_${p}.pb-c.c)
endforeach()
target_include_directories(qevo_debug PUBLIC ${QE_DNET_PROTO_OUT})

# 6. Renderer: resources (textures, buffers and shader passes made from loaded assets, the load
#    heap asset data is read into, the renderer's asset factory), skeletons and poses, the
#    render interfaces game code posts commands through, the display list, proxies and plugin
#    host, the renderer object that drives the frame, and the scene manager's pipeline objects.
qe_area(qevo_renderer DIRS engine/source/renderer/scene
  DEPS qevo_assets qevo_renderer_core qevo_tasks qevo_base)

# 6. Input: control names, action maps and bindings, the input system; action-map assets.
qe_area(qevo_input DIRS engine/source/input/system
  DEPS qevo_assets qevo_renderer_core qevo_base qevo_platform_input)

# 6. Game values: the tuning store by dotted name, its layers, payloads, collections and the
#     'GVDB' asset read on the worker sets; the race options' fixed names (the tools draw the
#     modifiers' icons from them).
qe_area(game_values DIRS runtime/source/game_values DEPS qevo_assets qevo_tasks qevo_base)

# 7. The world: game objects and components (the render components post through the renderer's
#    interfaces), attachments, the application's storage set-up and
#    service modules, scripts.
qe_area(qevo_world DIRS engine/source/engine/systems/world engine/source/engine/systems/attachments
  engine/source/engine/systems/services engine/source/engine/systems/script
  DEPS qevo_ui qevo_renderer qevo_assets qevo_locale qevo_debug qevo_renderer_core qevo_storage qevo_tasks qevo_base
  qevo_platform_video lua5.1 INCLUDES /usr/include/lua5.1 REGISTERS)
# The video module's quad shaders.
qe_embed_shader(qevo_world engine/source/engine/systems/services/shaders/QeVideo.vs.hlsl qeVideoVertexShader)
qe_embed_shader(qevo_world engine/source/engine/systems/services/shaders/QeVideo.ps.hlsl qeVideoPixelShader)

# 7. Shared game helpers: the asynchronous file logger, time texts, the response graph over game
#     values, spline segments, geometry and text helpers, oriented boxes.
qe_area(game_utils DIRS runtime/source/utils DEPS game_values qevo_base)

# 7. Players and their kart play modifiers, race score records, profile save blocks, event modes.
qe_area(game_event_structure DIRS runtime/source/game_event_structure DEPS game_values qevo_ui qevo_base)

# 8. The game audio helpers: the cue table, channels, audio slots, split-screen routing, music
#     and driver voices, over the sound facade; the race reaches them through their race view.
qe_area(game_audio DIRS runtime/source/audio DEPS game_event_structure qevo_sound qevo_tasks qevo_base)

# 8. The physics module: the world's owner with its update stages, step callbacks, property
#    templates and physics asset factories.
qe_area(qevo_physics_module DIRS engine/source/engine/systems/physics
  DEPS qevo_world qevo_physics qevo_debug qevo_renderer_core qevo_assets qevo_storage qevo_tasks qevo_base lua5.1 INCLUDES /usr/include/lua5.1 REGISTERS)

# 8. The render-pipeline script: the "renderer" Lua environment's script interface, whose
#    declarations become the scene manager's pipeline objects, and the pipeline's load, reload
#    after a back-buffer resize and unload. Above the script environment and the renderer.
qe_area(qevo_renderer_script DIRS engine/source/engine/systems/renderer/script
  DEPS qevo_world qevo_renderer qevo_storage qevo_assets qevo_renderer_core qevo_tasks qevo_base lua5.1
  INCLUDES /usr/include/lua5.1)

# 8. The content store, its entries and the databases system, built from the game values.
qe_area(game_databases DIRS runtime/source/databases DEPS game_event_structure game_subsystem game_values qevo_base)

# 8. The track space: its model, documents, properties, environment records and surface blocks.
qe_area(game_track_data DIRS runtime/source/track_data
  DEPS game_utils game_values qevo_world qevo_physics game_ai_splines game_ui_splines qevo_renderer_core qevo_base)

# 9. Event graphs, event components, nodes, triggers and the flow machine; trigger zones ask the
#    physics module's static physics components who is inside.
qe_area(qevo_event_system DIRS engine/source/engine/systems/event_system
  DEPS qevo_physics_module qevo_world qevo_input qevo_assets qevo_debug qevo_storage qevo_tasks qevo_base REGISTERS)

# 10. The vehicle simulation: handling tables, vehicle descriptions, surface mechanics, the car
#    list stepped as jobs on the worker set "handling" inside the physics step, the "CarPhysics"
#    component, the vehicle module and its script library. Above the physics module it hooks and
#    the event system whose object event "reset" the component hears.
qe_area(qevo_vehicle DIRS engine/source/engine/systems/vehicle
  DEPS qevo_event_system qevo_physics_module qevo_world qevo_physics qevo_debug qevo_assets qevo_storage qevo_tasks qevo_base
  qevo_platform_win32 lua5.1 INCLUDES /usr/include/lua5.1 REGISTERS)
# The car step's results must not depend on the compiler fusing multiplies and adds.
target_compile_options(qevo_vehicle PRIVATE -ffp-contract=off)

# 10. The input module: the input system as a module, player slots, the "Input" component, the
#    assign and debug nodes, the script classes and console commands of input.
qe_area(qevo_input_module DIRS engine/source/engine/systems/input
  DEPS qevo_event_system qevo_world qevo_input qevo_assets qevo_storage qevo_tasks qevo_base lua5.1
  INCLUDES /usr/include/lua5.1 REGISTERS)

# 10. Animation: the keyframe layer, the animation module with its players, jobs (on the worker set
#    "Animation") and keyframe asset factories, the anim and multi-anim components and their
#    targets (poses, node and camera properties), the completion and avatar modules.
qe_area(qevo_animation DIRS engine/source/engine/systems/animation
  DEPS qevo_event_system qevo_world qevo_renderer qevo_assets qevo_debug qevo_tasks qevo_base REGISTERS)

# 11. The renderer modules: the renderer module "RendererModule" (the renderer, its resources, the
#    pipeline load when the "REND" set-up asset arrives, console commands and debug-view options),
#    the flush, fence and frame-sync modules that order a frame between the update and render threads.
qe_area(qevo_renderer_modules DIRS engine/source/engine/systems/renderer/modules
  DEPS qevo_renderer_script qevo_input_module qevo_renderer qevo_core_renderer qevo_world qevo_debug qevo_assets
  qevo_storage qevo_renderer_core qevo_tasks qevo_base REGISTERS)

# 12. The application: start-up chain, frame loop, tasks, the application module.
qe_area(qevo_app DIRS engine/source/engine/systems/application
  DEPS qevo_renderer_modules qevo_vehicle qevo_world qevo_debug qevo_net_session qevo_platform_gl qevo_renderer_core qevo_tasks qevo_base
  qevo_platform_window qevo_platform_input qevo_platform_win32 REGISTERS)

# 12. Cameras: views, look-at helpers, the camera component and its behaviour base, the viewport
#    manager with its split-screen layouts and the "Splitscreen" and "Viewport" event nodes.
qe_area(qevo_camera DIRS engine/source/engine/systems/camera
  DEPS qevo_renderer_modules qevo_event_system qevo_physics_module qevo_world qevo_renderer qevo_debug qevo_tasks qevo_base REGISTERS)

# 13. Online modules: the presence and system-events modules and the achievements module with
#     its platform back-end (jobs on "generic_workers"), over the online services' local users,
#     presence and system-event services and the local platform's achievement records.
qe_area(qevo_online_modules DIRS engine/source/engine/systems/presence engine/source/engine/systems/achievements
  DEPS qevo_app qevo_input_module qevo_debug qevo_net_session qevo_storage qevo_tasks qevo_base qevo_platform_steam REGISTERS)

# 13. World control: the world loader (start, stop, debug save and restore), the manual and
#     global bundle sets, the asset-group table, the exit hold, and its console commands and
#     script library "__world". Above the input module (the saved input slots) and the
#     application (the "ExitAllowed" message it posts).
qe_area(qevo_world_control DIRS engine/source/engine/systems/world_control
  DEPS qevo_renderer_modules qevo_input_module qevo_app qevo_event_system qevo_world qevo_assets qevo_storage qevo_tasks qevo_base lua5.1
  INCLUDES /usr/include/lua5.1 REGISTERS)

# 13. The sound module: the sound system as a module (its pools, the 'SNDC', 'SNDB' and 'SNDS'
#     asset factories and their "snds" bundle section, the per-frame update, console commands
#     and the debug input sequence), the emitter, listener and camera-listener components and the
#     sound event-graph nodes with the game-parameter node module. Above the cameras, whose
#     behaviour component the camera listener is.
qe_area(qevo_sound_module DIRS engine/source/engine/systems/sound
  DEPS qevo_camera qevo_input_module qevo_event_system qevo_world qevo_input qevo_sound qevo_assets qevo_debug qevo_renderer_core
  qevo_storage qevo_tasks qevo_base REGISTERS)

# 14. The script environment module: the global "engine" of the application script state, whose
#     bundle functions go through the world control module.
qe_area(qevo_script_env DIRS engine/source/engine/systems/script_env
  DEPS qevo_world_control qevo_world qevo_assets qevo_tasks qevo_base lua5.1 INCLUDES /usr/include/lua5.1 REGISTERS)

# 14. Network animation: the morpheme module (the runtime's memory, the MRAN and MRNW asset
#     factories, the networks run as jobs on the chain "Animation") and the "Morpheme" component.
#     Above world control, whose module it requires.
qe_area(qevo_morpheme DIRS engine/source/engine/systems/morpheme
  DEPS qevo_world_control qevo_app qevo_animation qevo_world qevo_renderer qevo_renderer_core qevo_assets qevo_debug
  qevo_tasks qevo_base qevo_platform_anim_network REGISTERS)

# 15. The game's network animation helpers (parameter drivers, pose changes, the generic
#     network component with its name lists): above the network animation, whose components they
#     drive and listen to, so its registering libraries are linked once.
qe_area(game_animation DIRS runtime/source/animation DEPS game_utils qevo_morpheme qevo_world qevo_base)

# 16. The kart: handling records and values, the Kart component and its frame, motion, physics,
#     animation components and module, with the HUD's behaviour objects every kart holds and the
#     power-up kinds and award its holder uses.
qe_area(game_kart DIRS runtime/source/kart runtime/source/osd/kart runtime/source/gameplay/powerups
  DEPS game_animation game_subsystem game_values game_databases game_event_structure game_track_data qevo_morpheme qevo_input_module qevo_input qevo_world qevo_physics
  qevo_base)
