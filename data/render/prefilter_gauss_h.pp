# The shadow-map pre-filter's blur across: the first intermediate target into the second.
name preFilterGaussH
pass blur pp_prefilter_gauss_h 26
output target shadowInterm
input target shadowInterm s_input filter_point
