// Where the sky puts its sun: the direction towards it, from the scene's light and the sky
// block's elevation, the quad the sun disc is drawn on, and which sky slot a view reads.
#pragma once
#include "gameplay/environment/EnvironmentBlocks.h"

#include <cstdint>

namespace game {

// The sky's elevation angle (radians): the haze elevation, or the sun elevation when that is 0.
float skyHazeElevation(const EnvironmentSkyBlock& sky);
float skySunElevation(const EnvironmentSkyBlock& sky);

// The unit direction towards the sun for light travelling along `lightDirection`: the reversed
// light keeps its horizontal heading and rises at `elevation` radians; with no elevation, or a
// light (almost) straight down, it is the reversed light normalised. (0, 1, 0) for a zero light.
EnvironmentVec4 skySunDirection(const EnvironmentVec4& lightDirection, float elevation);

// The sun disc's square of side `size`, centred 3000 units along `sunDirection`, its edges along
// two unit axes across the direction built from the world's up axis; corners in drawing order.
void skySunQuad(const EnvironmentVec4& sunDirection, float size, EnvironmentVec4 corners[4]);

// The sky slot (viewport) a view of that name reads: "main", "main_upper", "main_upper_left" 0;
// "main_lower", "main_upper_right" 1; "main_lower_left" 2; "main_lower_right" 3; any other 0.
uint32_t skySlotOfView(const char* viewName);

} // namespace game
