# What "dv togglePostprocessing" switches the final chain to: the scene's image copied as it is.
name tonemap.bypass
pass copy pp_copy 26
output target backbuffer
input target scene s_input filter_point
