# The final chain of the scene lists, run once per view over the view's part of the screen: the
# scene's image ("scene", renamed by the pipeline script to the target the main scenes drew into)
# with its bloom, radial blur and colour grading, tone-mapped into the back buffer. The passes are
# named for the environment's per-player parameters ("<pass>_<constant>"); the values here are
# those that leave the picture as the tone curve alone makes it: no bloom, no radial blur, a
# neutral grading.
name tonemap
# Every region is mapped to the scene's target: the sizes are fractions of it.
region glare source 0.25 0.25 1 3
region glareAcross source 0.25 0.25 1 3
region narrow source 0.25 0.25 1 3
region broadAcross source 0.125 0.125 1 3
region broad source 0.125 0.125 1 3
region bloom source 0.25 0.25 1 3
region radial source 0.5 0.5 1 3
region radialTwice source 0.5 0.5 1 3
region grade R16G16B16A16_FLOAT 256 1 1 0
# Bloom: the bright part of the picture, blurred narrow at a quarter and broad at an eighth of
# the screen's size, summed by the tone set's bloom scales.
pass glare1 pp_bloom_bright 26
output region glare
input target scene s_input filter_linear
constant thresholds 1 1 1 1
pass bloomAcross pp_bloom_blur 26
output region glareAcross
input region glare s_input filter_linear
constant direction 1.5 0 0 0
pass bloomDown pp_bloom_blur 26
output region narrow
input region glareAcross s_input filter_linear
constant direction 0 1.5 0 0
pass broadAcross pp_bloom_blur 26
output region broadAcross
input region narrow s_input filter_linear
constant direction 2 0 0 0
pass broadDown pp_bloom_blur 26
output region broad
input region broadAcross s_input filter_linear
constant direction 0 2 0 0
pass combine pp_bloom_combine 26
output region bloom
input region narrow s_narrow filter_linear
input region broad s_broad filter_linear
constant blurScales 1.2 1.4 1 1
# Radial blur: two steps at half the screen's size, streaking out from the view's centre.
pass radial_blur pp_radial_blur 26
output region radial
input target scene s_input filter_linear
constant radiusScale 1 1 1 1
pass radial_blur2 pp_radial_blur 26
output region radialTwice
input region radial s_input filter_linear
constant radiusScale 1 1 1 1
# The view's grading curve from the track's grading texture, strips and colour control.
pass colourGradingSt pp_colour_grading 26
output region grade
texture colourtex s_colourtex filter_linear
constant stripsControl 0 0 0 0
constant colourControl 1 1 0 0
constant forceNeutral 1 0 0 0
# The tone map itself, with the vignette and the mixes of the images above.
pass final_motion pp_tonemap 26
output target backbuffer
input target scene s_input filter_point
input region bloom s_bloom filter_linear
input region radialTwice s_radial filter_linear
input region grade s_grade filter_linear
constant luminanceParams 0.5 0.5 0.5 0.5
constant HDROn 1 0 0 0
constant vignColour 0 0 0 0
constant vignAperture 1.1 1.5 0 0
constant radialAperture 0.4 1.1 0 0
constant radialIntensity 0 0 0 0
