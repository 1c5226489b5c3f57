# Draws the HUD of PLAYERS local players (the race running, or the grid's lights with GRID set;
# COVER seconds into the screen fader's cover when given; in race mode MODE, with on-screen message
# MESSAGE and in TEAMS teams when given; each view half faded in its own colour with FADE set; the
# grid BANNER seconds after the race began when given) and compares it with its reference picture
# (a channel within 8, at most 64 pixels apart).
# -DHUD -DCOMPARE -DPLAYERS -DDATA -DLAYOUT -DACTUAL -DREFERENCE [-DGRID=1] [-DCOVER=SECONDS] [-DMODE=M]
# [-DMESSAGE=T] [-DTEAMS=N] [-DFADE=1] [-DBANNER=SECONDS]
set(grid_flag)
if(GRID)
  set(grid_flag --grid)
endif()
if(DEFINED COVER)
  list(APPEND grid_flag --cover ${COVER})
endif()
if(FADE)
  list(APPEND grid_flag --fade)
endif()
if(DEFINED MODE)
  list(APPEND grid_flag --mode ${MODE})
endif()
if(DEFINED MESSAGE)
  list(APPEND grid_flag --message ${MESSAGE})
endif()
if(DEFINED TEAMS)
  list(APPEND grid_flag --teams ${TEAMS})
endif()
if(DEFINED BANNER)
  list(APPEND grid_flag --banner ${BANNER})
endif()
execute_process(COMMAND ${HUD} --players ${PLAYERS} --stages ${DATA}/ui/screens/stages_package.uidf --package ${DATA}/ui/hud/hud_package.uidf
                        --layout ${DATA}/ui/hud/${LAYOUT}_layout.uild --fonts ${DATA}/fonts --shaders ${DATA}/shaders
                        --out ${ACTUAL} ${grid_flag}
                RESULT_VARIABLE drawn OUTPUT_QUIET ERROR_VARIABLE told)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "hud_frame failed (${drawn}): ${told}")
endif()
execute_process(COMMAND ${COMPARE} ${ACTUAL} ${REFERENCE} 8 64 RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${REFERENCE}")
endif()
