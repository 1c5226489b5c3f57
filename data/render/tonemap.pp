# The final chain of the scene lists: the scene's image ("scene", renamed by the pipeline script
# to the target the main scenes drew into) tone-mapped into the back buffer.
name tonemap
pass tonemap pp_tonemap 26
output target backbuffer
input target scene s_input filter_point
