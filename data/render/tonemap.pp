# The final chain of the scene lists: the scene's image ("scene", renamed by the pipeline script
# to the target the main scenes drew into) tone-mapped into the back buffer. Its pass is the
# environment's "final_motion": the constants are the environment's per-player parameters
# "final_motion_<name>", here at the values that leave the picture as the tone curve alone makes it.
name tonemap
pass final_motion pp_tonemap 26
output target backbuffer
input target scene s_input filter_point
constant luminanceParams 0.5 0.5 0.5 0.5
constant HDROn 1 0 0 0
constant vignColour 0 0 0 0
constant vignAperture 1.1 1.5 0 0
