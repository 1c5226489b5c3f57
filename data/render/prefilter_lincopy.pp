# The shadow-map pre-filter's first pass: the map at a quarter of its size into the first
# intermediate target (the shadow plug-in binds both).
name preFilterLinCopy
pass copy pp_prefilter_copy 26
output target shadowInterm
input target shadowMap s_input filter_point
