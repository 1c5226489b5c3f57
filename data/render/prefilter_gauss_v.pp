# The shadow-map pre-filter's blur down: the second intermediate target into the map's
# pre-filtered target.
name preFilterGaussV
pass blur pp_prefilter_gauss_v 26
output target shadowMap_preFil
input target shadowInterm s_input filter_point
