# The test scene's light probes: one volume of 4 x 2 x 4 probes, 10 apart, around the kart's
# start, lit by a warm key from +x and a cool fill from -x so the x gradient shows. The ambient
# term is about the scene's own ambient (0.5): k0 x 1.9 = 0.54.
volume -20 0 -20 10 10 10 4 2 4
ambient 1.90 1.80 1.65
probe 0 0 0 3 -0.10 -0.10 -0.05
probe 0 0 1 3 -0.10 -0.10 -0.05
probe 0 0 2 3 -0.10 -0.10 -0.05
probe 0 0 3 3 -0.10 -0.10 -0.05
probe 3 0 0 3 0.20 0.15 0.05
probe 3 0 1 3 0.20 0.15 0.05
probe 3 0 2 3 0.20 0.15 0.05
probe 3 0 3 3 0.20 0.15 0.05
entry TestSceneKart
entry TestSceneGround
